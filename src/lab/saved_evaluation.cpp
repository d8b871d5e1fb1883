/*
 * Gives the words and texts for the states and moves of an evaluation's review, and decides who
 * may make which move. kStateWords translates a state to its stored word and back, while stepOf is
 * the one place that ties a move to its resulting state, its word and its name. reviewRefusal
 * judges a move by the evaluation's state and the people already on it, and reviewMarks turns the
 * recorded steps into report lines. Nothing here changes an evaluation: setting the new state is
 * left to the caller.
 */
#include "lab/saved_evaluation.h"

#include <QDateTime>

namespace {

const std::pair<ReviewState, const char *> kStateWords[] = {
    {ReviewState::Pending, "pending"},
    {ReviewState::Reviewed, "reviewed"},
    {ReviewState::Approved, "approved"},
    {ReviewState::Returned, "returned"},
};

// Each step of the review: the state it leads to, its word and its name.
struct StepWords {
    ReviewAction action;
    ReviewState after;
    const char *word;
    QString text;
};

const StepWords &stepOf(ReviewAction action)
{
    static const StepWords steps[] = {
        {ReviewAction::Review, ReviewState::Reviewed, "review", QStringLiteral("复核")},
        {ReviewAction::Approve, ReviewState::Approved, "approve", QStringLiteral("批准")},
        {ReviewAction::Return, ReviewState::Returned, "return", QStringLiteral("退回")},
    };
    for (const StepWords &s : steps)
        if (s.action == action)
            return s;
    // Every action has a row above, so this serves only a value outside the enum, which would
    // count as a return.
    return steps[2];
}

// A step as a report line: who (user@PC) and when, in local time.
QString stepText(const ReviewStep &step)
{
    const QDateTime when = QDateTime::fromString(step.at, Qt::ISODate);
    // A time that does not parse is printed as it was stored rather than left blank.
    const QString time = when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : step.at;
    return QStringLiteral("%1@%2  %3").arg(step.user, step.host, time);
}

} // namespace

QString reviewStateWord(ReviewState state)
{
    for (const auto &[s, word] : kStateWords)
        if (s == state)
            return QLatin1String(word);
    return QString();
}

std::optional<ReviewState> reviewStateNamed(const QString &word)
{
    // The match is exact: "Approved" with a capital gives nullopt.
    for (const auto &[s, w] : kStateWords)
        if (word == QLatin1String(w))
            return s;
    return std::nullopt;
}

QString reviewStateText(ReviewState state)
{
    switch (state) {
    case ReviewState::Pending:
        return QStringLiteral("待复核");
    case ReviewState::Reviewed:
        return QStringLiteral("已复核");
    case ReviewState::Approved:
        return QStringLiteral("已批准");
    case ReviewState::Returned:
        return QStringLiteral("已退回");
    }
    return QString();
}

ReviewState stateAfter(ReviewAction action)
{
    return stepOf(action).after;
}

QString reviewActionWord(ReviewAction action)
{
    return QLatin1String(stepOf(action).word);
}

QString reviewActionText(ReviewAction action)
{
    return stepOf(action).text;
}

QString reviewStateCell(const SavedEvaluation &e)
{
    QString cell = reviewStateText(e.state);
    if (!e.supersededByNumber.isEmpty())
        cell += QStringLiteral("（已被 %1 取代）").arg(e.supersededByNumber);
    return cell;
}

// Checks the state first, then the people. For an evaluation saved by A and reviewed by B, A is
// refused every move, B may still return it but not approve it, and C may do either.
QString reviewRefusal(const SavedEvaluation &e, ReviewAction action, const QString &user)
{
    const bool movable = action == ReviewAction::Review    ? e.state == ReviewState::Pending
                         : action == ReviewAction::Approve ? e.state == ReviewState::Reviewed
                                                           : e.state == ReviewState::Pending || e.state == ReviewState::Reviewed;
    if (!movable) {
        const QString which = action == ReviewAction::Review    ? QStringLiteral("待复核的评定")
                              : action == ReviewAction::Approve ? QStringLiteral("已复核的评定")
                                                                : QStringLiteral("待复核或已复核的评定");
        return QStringLiteral("评定 %1 的状态为%2，只有%3可以%4。")
            .arg(e.number, reviewStateText(e.state), which, reviewActionText(action));
    }
    // An empty name would differ from the recorded names and so pass the comparisons below.
    if (user.isEmpty())
        return QStringLiteral("无法确定当前的用户名，不能%1评定。").arg(reviewActionText(action));
    if (user == e.user)
        return QStringLiteral("评定 %1 由 %2 保存，%3人不能是保存评定的人。").arg(e.number, e.user, reviewActionText(action));
    if (action == ReviewAction::Approve && user == e.reviewed.user)
        return QStringLiteral("评定 %1 由 %2 复核，批准人不能是复核人。").arg(e.number, e.reviewed.user);
    return QString();
}

ReviewMarks reviewMarks(const SavedEvaluation &e)
{
    ReviewMarks marks;
    marks.approved = e.state == ReviewState::Approved;
    marks.lines << QStringLiteral("评定状态:") + reviewStateText(e.state);
    marks.lines << QStringLiteral("保存:") + stepText({e.savedAt, e.host, e.user, e.role});
    // A step is shown when it has a time, whatever the state, so an evaluation returned after its
    // review keeps its review line.
    if (e.reviewed.made())
        marks.lines << QStringLiteral("复核:") + stepText(e.reviewed);
    if (e.approved.made())
        marks.lines << QStringLiteral("批准:") + stepText(e.approved);
    if (e.returned.made())
        marks.lines << QStringLiteral("退回:%1  原因:%2").arg(stepText(e.returned), e.returnedReason);
    if (!e.supersedesNumber.isEmpty())
        marks.lines << QStringLiteral("取代评定:%1  原因:%2").arg(e.supersedesNumber, e.supersedeReason);
    if (!e.supersededByNumber.isEmpty()) {
        marks.lines << QStringLiteral("本评定已被 %1 取代").arg(e.supersededByNumber);
        // approved is not cleared beside this, since it follows the state alone.
        marks.superseded = true;
    }
    return marks;
}
