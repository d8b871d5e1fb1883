#pragma once
#include "core/rut_record.h"
#include "lab/archive_record.h"
#include "lab/evaluation.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Where a saved evaluation stands in its review: saved (待复核), reviewed by someone other than who saved it
// (已复核), approved by a third person (已批准), or returned to its author with a reason (已退回), who then
// saves a new one. Only these moves exist: pending to reviewed or returned, reviewed to approved or returned.
enum class ReviewState { Pending, Reviewed, Approved, Returned };
// The word the archive stores (pending, reviewed, approved, returned) and back; nullopt for any other word.
QString reviewStateWord(ReviewState state);
std::optional<ReviewState> reviewStateNamed(const QString &word);
// 待复核, 已复核, 已批准, 已退回.
QString reviewStateText(ReviewState state);
// The state a move leads to, and the words the change log and the command line use for it.
enum class ReviewAction { Review, Approve, Return };
ReviewState stateAfter(ReviewAction action);
QString reviewActionWord(ReviewAction action); // review, approve, return
QString reviewActionText(ReviewAction action); // 复核, 批准, 退回

// Who made a step of the review: when (ISO 8601 UTC), on which PC, the OS user and, on a server, the login
// (database role) it was made under. Empty when the step was not made.
struct ReviewStep {
    QString at, host, user, role;
    bool made() const { return !at.isEmpty(); }
};

// An evaluation as it was saved: its number (PJ-2026-0001, from the id the database gave it), who saved it,
// where and when, and everything its report printed, so a reprint gives the same page whatever has been
// corrected in the archive since.
struct SavedEvaluation {
    qint64 id = 0;
    QString number;
    QString savedAt; // ISO 8601 UTC
    QString host, user;
    QString reportDate; // the date the report prints, as it printed it
    std::optional<double> requirement; // the minimum dynamic stability the mixture must meet, when one was given
    QString requirementText;           // the report's line on it (符合 / 不符合 / why none), empty when none
    evaluation::Evaluation result;
    std::vector<SpecimenRow> specimens; // as at saving (no path, C2 correction note or superseded mark)
    ReportHeader header;

    QString role; // the login it was saved under, on a server
    ReviewState state = ReviewState::Pending;
    ReviewStep reviewed, approved, returned;
    QString returnedReason;
    // An approved evaluation is never changed; a new one takes its place, naming it with a reason.
    qint64 supersedes = 0;
    QString supersedesNumber, supersedeReason;
    QString supersededByNumber; // empty while none has taken its place
};

// The state as the saved-evaluations list shows it: "已批准（已被 PJ-2026-0007 取代）".
QString reviewStateCell(const SavedEvaluation &e);

// Why user may not make the move on e (its state, or the same person twice: the reviewer is not who saved
// it, the approver neither who saved nor who reviewed it); empty when the move is allowed.
QString reviewRefusal(const SavedEvaluation &e, ReviewAction action, const QString &user);

// What an evaluation's report prints of its review: the lines below the verdict, and whether it is
// approved (every page of a report that is not says 未批准).
struct ReviewMarks {
    QStringList lines;
    bool approved = false;
    bool superseded = false; // approved, and out of force since its replacement was approved
};
ReviewMarks reviewMarks(const SavedEvaluation &e);
