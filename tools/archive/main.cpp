// rutlab-archive: the results archive from the command line, for scripts and for lab managers without
// the program's window.
//
//   rutlab-archive [--db PATH] import [--c2 1.0|0.8] DIR...   (--c2 needed when a file is new to the archive)
//   rutlab-archive [--db PATH] list [--filter TEXT] [--csv]
//   rutlab-archive [--db PATH] evaluate [--yes] [--save [--supersedes NUMBER --reason TEXT]] [--pdf FILE]
//                  [--requirement DS] ID ID ID...
//   rutlab-archive [--db PATH] evaluations list
//   rutlab-archive [--db PATH] evaluations review|approve|return NUMBER [--reason TEXT]
//   rutlab-archive [--db PATH] export [--csv FILE] [--xlsx FILE] [--filter TEXT]
//   rutlab-archive [--db PATH] history ID
//   rutlab-archive [--db PATH] specimen-data ID [--mixture TEXT] [--requirement DS] ... [--reason TEXT]
//   rutlab-archive [--db PATH] settings [--set NAME=VALUE ...] [--reason TEXT]
//   rutlab-archive [--db PATH] calibration [list]
//   rutlab-archive [--db PATH] calibration add --sensor disp1|disp2|temp1|temp2 --certificate TEXT
//                  --calibrated-on YYYY-MM-DD --valid-until YYYY-MM-DD --by TEXT [--table FILE] --reason TEXT
//   rutlab-archive [--db PATH] calibration withdraw ID --reason TEXT
//
// Exit status: 0 done, 1 the work failed (a path, an id, the archive), 2 the command line is wrong.
#include "archive/archive_import.h"
#include "archive/archive_store.h"
#include "export/csv_export.h"
#include "lab/evaluation.h"
#include "export/evaluation_report.h"
#include "export/xlsx_export.h"
#include "core/file_errors.h"
#include "files/conversion_table.h"
#include "lab/calibration.h"
#include "core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <algorithm>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Carries out one operation on a results archive for each run. main takes an optional leading
// --db, checks the command word, opens the store and hands the remaining arguments to one run
// function, whose return value becomes the exit status. Each run function reads its options before
// it asks the store for anything, answers a wrong command line with usage(), and reports later
// failures through err() with kFailed. Results go to stdout, and messages, notes and the progress
// counter go to stderr, so the output can be piped. Listing and exporting choose their rows
// through the same filteredTable, so one filter text gives the same rows in both.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Converts to the local 8-bit encoding. The temporary bytes behind qPrintable live until fputs
// returns, which is why the conversion stands inside the call. fputs takes the text as it is, so a
// percent sign in a project name is no format directive.
void out(const QString &text) { std::fputs(qPrintable(text + QLatin1Char('\n')), stdout); }
void err(const QString &text)
{
    // The operator's words first; a driver's own text, which a window keeps in the box's details, below.
    QString shown = files::messageText(text);
    // Tested first so that a message without details ends after its own line instead of leaving a
    // blank one.
    if (!files::messageDetails(text).isEmpty())
        shown += QLatin1Char('\n') + files::messageDetails(text);
    std::fputs(qPrintable(QStringLiteral("rutlab-archive: ") + shown + QLatin1Char('\n')), stderr);
}

// Returns the exit status as well as printing, so a caller can leave with "return usage(...)". An
// empty reason prints the synopsis alone, as main does when no command is given.
int usage(const QString &why)
{
    if (!why.isEmpty())
        err(why);
    // The options are matched by hand in the run functions, so nothing ties this text to them: an
    // option added or renamed there has to be changed here too.
    std::fputs("usage: rutlab-archive [--db PATH] import [--c2 1.0|0.8] DIR...\n"
               "       rutlab-archive [--db PATH] list [--filter TEXT] [--csv]\n"
               "       rutlab-archive [--db PATH] evaluate [--yes] [--save [--supersedes NUMBER --reason TEXT]] [--pdf FILE]\n"
               "                      [--requirement DS] ID ID ID...\n"
               "       rutlab-archive [--db PATH] evaluations list\n"
               "       rutlab-archive [--db PATH] evaluations review|approve|return NUMBER [--reason TEXT]\n"
               "         (return needs --reason)\n"
               "       rutlab-archive [--db PATH] export [--csv FILE] [--xlsx FILE] [--filter TEXT]\n"
               "       rutlab-archive [--db PATH] history ID\n"
               "       rutlab-archive [--db PATH] specimen-data ID [--mixture TEXT] [--binder TEXT] [--modifier TEXT]\n"
               "                      [--sample TEXT] [--asphalt-content PCT] [--air-voids PCT] [--density G/CM3]\n"
               "                      [--source lab|field] [--requirement DS] [--reason TEXT]\n"
               "         (an empty value clears a field; without a field, prints the specimen data)\n"
               "       rutlab-archive [--db PATH] settings [--set NAME=VALUE ...] [--reason TEXT]\n"
               "         (the limits tests are judged valid under when recorded; without --set, prints them)\n"
               "       rutlab-archive [--db PATH] calibration [list]\n"
               "       rutlab-archive [--db PATH] calibration add --sensor disp1|disp2|temp1|temp2 --certificate TEXT\n"
               "                      --calibrated-on YYYY-MM-DD --valid-until YYYY-MM-DD --by TEXT [--table FILE] --reason TEXT\n"
               "         (--table: the displacement conversion table file the sensor was calibrated with; displacement only)\n"
               "       rutlab-archive [--db PATH] calibration withdraw ID --reason TEXT\n",
               stderr);
    return kUsage;
}

// Decides whether import shows its running counter. Outside Unix the answer is false, so the
// counter is not shown there.
bool stderrIsTerminal()
{
#ifdef Q_OS_UNIX
    return isatty(STDERR_FILENO) == 1;
#else
    return false;
#endif
}

// Whatever is not --c2 or its value is taken as a folder, so the option may stand before, between
// or after the folders. If --c2 is repeated, the last value counts.
int runImport(ArchiveStore &store, QStringList args)
{
    ImportOptions options;
    options.c2.reset(); // a file does not hold C2: asked for whenever a file is new to the archive
    QStringList folders;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--c2")) {
            if (args.isEmpty())
                return usage(QStringLiteral("--c2 needs 1.0 or 0.8"));
            const QString v = args.takeFirst();
            bool ok = false;
            const double c2 = v.toDouble(&ok);
            // Compared as double, before the narrowing to float below. The text 0.8 parses to the
            // same double as the literal 0.8, while float(0.8) is about 0.800000012 and would no
            // longer compare equal to it.
            if (!ok || (c2 != 1.0 && c2 != 0.8))
                return usage(QStringLiteral("C2 must be 1.0 or 0.8, not %1").arg(v));
            options.c2 = float(c2);
        } else {
            folders << a;
        }
    }
    if (folders.isEmpty())
        return usage(QStringLiteral("import needs at least one folder"));
    // The counter rewrites its own line with a carriage return, which only works on a terminal; in
    // a log file each step would be left behind as text.
    const bool terminal = stderrIsTerminal();
    const ImportResult result = importFolders(store, folders, options, [terminal](const ImportProgress &p) {
        if (terminal)
            std::fprintf(stderr, "\r%d / %d", p.done, p.total);
    });
    // The counter leaves the cursor on its line, so this ends it before a summary or an error is
    // printed.
    if (terminal)
        std::fputs("\n", stderr);
    // Asked before the general error test so that a missing C2 counts as a wrong command line,
    // status 2 with the synopsis, and not as failed work with status 1.
    if (result.needsC2)
        return usage(result.error + QStringLiteral("\n--c2 1.0 or --c2 0.8 is needed for files not yet in the archive"));
    if (!result.ok()) {
        err(result.error);
        return kFailed;
    }
    out(importSummary(result));
    // This list is information only: the exit status below depends on notImported and not on
    // whether anything is listed here.
    const QString rejected = importRejectList(result);
    if (!rejected.isEmpty())
        out(rejected);
    // Not all written: a script sees it and imports again, which adds exactly the files named.
    return result.notImported.empty() ? 0 : kFailed;
}

// The archive's rows the filter matches, as the window's filter chooses them, held as the window holds them
// (each entry's values once, the specimen results packed), for listing and exporting every row: only one
// row is unpacked at a time.
struct ListedTable {
    // Owns the rows that the indexes in listed refer to, so the two have to be kept and passed on
    // together.
    SpecimenTable table;
    std::vector<size_t> listed; // indexes into table, in the archive's order
};

// Works in two passes: the filter is tried once on each entry, then each row takes over the answer
// of its entry. With rows 0 and 1 in entry 0 and row 2 in entry 1, a filter that fits only entry 1
// gives the flags {0, 1} and listed = {2}. No match is still a result, with listed empty; nullopt
// means the table could not be read, and error then comes from the store.
std::optional<ListedTable> filteredTable(ArchiveStore &store, const QString &filter, QString *error)
{
    std::optional<SpecimenTable> table = store.specimenTable(error);
    if (!table)
        return std::nullopt;
    // The filter is split into words once, outside the loop, as the words are the same for each
    // entry.
    const QStringList words = filterWords(filter);
    std::vector<char> entryMatches(table->entryCount());
    for (size_t e = 0; e < table->entryCount(); ++e)
        entryMatches[e] = matchesFilter(filterHaystack(table->entry(e)), words);
    // The table is moved, not copied, so the local optional must not be read after this; the loop
    // below goes through out.table for that reason. Inside this function the name out also hides
    // the printing function.
    ListedTable out{std::move(*table), {}};
    // Rows are visited in ascending order, which is what keeps listed in the archive's order.
    for (size_t i = 0; i < out.table.size(); ++i)
        if (entryMatches[size_t(out.table.values(i).entry)])
            out.listed.push_back(i);
    return out;
}

// Prints the matching rows as tab-separated lines, or as CSV with --csv. A --filter at the very
// end, without its text, falls through to the last branch and is reported as unexpected.
int runList(ArchiveStore &store, QStringList args)
{
    QString filter;
    bool asCsv = false;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--csv"))
            asCsv = true;
        else if (a == QLatin1String("--filter") && !args.isEmpty())
            filter = args.takeFirst();
        else
            return usage(QStringLiteral("list: unexpected %1").arg(a));
    }
    QString error;
    const std::optional<ListedTable> listed = filteredTable(store, filter, &error);
    if (!listed) {
        err(error);
        return kFailed;
    }
    if (asCsv) {
        // The whole CSV is built in memory first, so the mark can be cut off the front before
        // anything is written. The UTF-8 byte-order mark is the three bytes EF BB BF, hence the 3,
        // which relies on the formatter putting the mark first.
        QByteArray bytes = formatArchiveCsv(listed->table, listed->listed);
        bytes.remove(0, 3); // a byte-order mark helps spreadsheets, not pipes
#ifdef Q_OS_WIN
        _setmode(_fileno(stdout), _O_BINARY); // the CSV's own CR LF, not CR CR LF from the console's text mode
#endif
        // Written with its length and not through out(), which would convert the text to the local
        // encoding and add a line end.
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return 0;
    }
    // Nineteen columns, in the same order as the values joined in the loop below; a column added
    // to one has to be added at the same place in the other. The header is printed even when no
    // row matches.
    out(QStringLiteral("编号\t试验日期\t项目\t试验编号\t试件编号\t通道\t试验温度(℃)\t试验时间(min)\td1(mm)\td2(mm)\t动稳定度(次/mm)\t终点车辙深度(mm)\t混合料类型\t动稳定度要求(次/mm)\t试验文件\t计算机\t版本\t备注\t有效性"));
    for (const size_t i : listed->listed) {
        const SpecimenRow r = listed->table.row(i);
        // The id in the first column is what evaluate, history and specimen-data take as their
        // argument.
        out(QStringList{QString::number(r.id), r.testDate, r.project, r.testNumber, r.specimenNumber,
                        QString::number(r.channel), numberText(r.temperature), numberText(r.workingMinutes),
                        numberText(r.d1), numberText(r.d2), reportedDsText(r.reportedDs), numberText(r.finalDepth),
                        r.specimenData.mixtureType, specimenFieldText(r.specimenData, SpecimenField::RequiredDs), r.path,
                        r.host, versionText(r), dsNoteText(r), validityText(r.validity)}
                .join(QLatin1Char('\t')));
    }
    return 0;
}

// Goes from the cheap checks to the lasting effects: the options, the rules between them, the
// lookups, the checks on the specimens, the printed figures, then saving and the PDF. Up to the
// printed figures a failure leaves stdout empty; when saving or the PDF fails, the figures are
// already out and the status is still 1.
int runEvaluate(ArchiveStore &store, QStringList args)
{
    QString pdf;
    bool confirmed = false;
    bool save = false;
    QString supersedes, reason;
    std::optional<double> requirement;
    QList<qint64> ids;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--yes")) {
            confirmed = true;
            continue;
        }
        if (a == QLatin1String("--save")) {
            save = true;
            continue;
        }
        if (a == QLatin1String("--requirement")) {
            // A scratch record, used only for its parser: the text goes through setSpecimenField
            // as it does in specimen-data, so both commands accept the same values.
            SpecimenData typed;
            QString why;
            // A blank value is stopped here because for specimen data an empty value means
            // clearing the field, which makes no sense for a requirement typed for this
            // evaluation.
            if (args.isEmpty() || args.first().trimmed().isEmpty())
                return usage(QStringLiteral("--requirement needs a dynamic stability"));
            if (!setSpecimenField(typed, SpecimenField::RequiredDs, args.takeFirst(), &why))
                return usage(why);
            requirement = typed.requiredDs;
            continue;
        }
        // The three options with a plain text value share this branch. The nested conditional
        // yields the variable itself, not a copy, so the argument is assigned to the one that was
        // named.
        if (a == QLatin1String("--pdf") || a == QLatin1String("--supersedes") || a == QLatin1String("--reason")) {
            if (args.isEmpty())
                return usage(QStringLiteral("%1 needs a value").arg(a));
            (a == QLatin1String("--pdf") ? pdf : a == QLatin1String("--reason") ? reason : supersedes) = args.takeFirst();
            continue;
        }
        // Whatever was not recognised above has to be a positive whole number, so a mistyped
        // option also ends here and is reported as no specimen id.
        bool ok = false;
        const qint64 id = a.toLongLong(&ok);
        if (!ok || id <= 0)
            return usage(QStringLiteral("not a specimen id: %1").arg(a));
        // A repeated id would weigh twice in the mean and the deviation, and would also help to
        // reach the minimum number of specimens tested below.
        if (ids.contains(id))
            return usage(QStringLiteral("specimen %1 given twice: each specimen counts once").arg(id));
        ids << id;
    }
    // Replacing an evaluation only has a meaning for a saved record, and it has to say why; a
    // reason of spaces alone does not count.
    if (!supersedes.isEmpty() && (!save || reason.trimmed().isEmpty()))
        return usage(QStringLiteral("--supersedes needs --save and --reason"));
    // Without a replacement there is nothing for the reason to explain, so it is refused and not
    // quietly passed over.
    if (supersedes.isEmpty() && !reason.isEmpty())
        return usage(QStringLiteral("--reason goes with --supersedes"));
    // Treated as failed work and not as a wrong command line: the operator gets the evaluation's
    // own message and status 1, without the synopsis.
    if (ids.size() < evaluation::kMinSpecimens) {
        err(evaluation::tooFewMessage());
        return kFailed;
    }
    QString error;
    // The approved evaluation this one takes the place of, known before anything is printed.
    std::optional<qint64> replaced;
    if (!supersedes.isEmpty()) {
        const std::optional<SavedEvaluation> old = store.evaluationNumbered(supersedes, &error);
        if (!old) {
            err(error);
            return kFailed;
        }
        // The command line names the evaluation by its printed number, while saveEvaluation is
        // given the record's id.
        replaced = old->id;
    }
    const std::optional<std::vector<SpecimenRow>> rows = store.specimensById(ids, &error);
    if (!rows) {
        err(error);
        return kFailed;
    }
    const std::vector<evaluation::Specimen> specimens = evaluation::specimensOf(*rows);
    const evaluation::Check check = evaluation::check(specimens);
    if (check.refused()) {
        // The check refers to specimens by position, and the callback turns a position into the id
        // the operator typed. This relies on specimens standing in the same order as rows.
        err(check.refusalText([&rows](int i) { return QStringLiteral("编号 %1").arg((*rows)[size_t(i)].id); }));
        return kFailed;
    }
    // A doubtful set is not evaluated until the operator runs the command again with --yes;
    // nothing has been printed to stdout or saved by then. With --yes the question is not
    // repeated.
    if (!check.confirmationText().isEmpty() && !confirmed) {
        err(check.confirmationText() + QStringLiteral("\n确认后请加 --yes 再次运行。"));
        return kFailed;
    }
    // A note does not stop the evaluation. It goes to stderr so that a script reading the figures
    // does not meet it between them.
    if (!check.noteText().isEmpty())
        err(check.noteText());
    for (const SpecimenRow &r : *rows)
        out(QStringLiteral("%1\t%2\t%3\t%4\t%5").arg(r.id).arg(r.testNumber, r.specimenNumber).arg(r.channel)
                .arg(evaluation::dsText(r.reportedDs)));
    const evaluation::Evaluation e = evaluation::evaluate(specimens);
    // The same note follows the mean, the standard deviation and the coefficient of variation, so
    // that none of the three is read without it. It is empty when the evaluation is not censored.
    const QString note = e.censored ? QStringLiteral("（%1）").arg(evaluation::censoredNote(e)) : QString();
    out(QStringLiteral("平均值: %1%2").arg(evaluation::meanText(e), note));
    out(QStringLiteral("标准差: %1%2").arg(evaluation::sdText(e), note));
    out(QStringLiteral("变异系数: %1%2").arg(evaluation::cvText(e), note));
    out(QStringLiteral("评定结果: %1").arg(evaluation::verdictText(e)));
    // Without a requirement to judge by, the state is None and no line is printed. The requirement
    // saved with the evaluation below is verdict.required, the one this verdict holds, and not the
    // typed option directly.
    const evaluation::RequirementVerdict verdict = evaluation::checkRequirement(e, specimens, requirement);
    if (verdict.state != evaluation::RequirementState::None)
        out(QStringLiteral("技术要求: %1").arg(evaluation::requirementVerdictText(verdict)));
    // The date the report prints is the one saved with it, so a reprint of the record gives this page.
    const QString date = paths::today();
    // The number and the review marks stay empty without --save, and the PDF is then laid out
    // without them.
    QString number;
    ReviewMarks review;
    if (save) {
        // Saving comes before the PDF because the page shows the number and the review marks,
        // which are taken from the saved record. If printing then fails, the status is 1 but the
        // evaluation stays saved, so running the same command again would save another one.
        const std::optional<SavedEvaluation> saved =
            store.saveEvaluation(*rows, ReportHeader{}, date, verdict.required, &error, replaced, reason);
        if (!saved) {
            err(error);
            return kFailed;
        }
        number = saved->number;
        review = reviewMarks(*saved);
        out(QStringLiteral("评定编号: %1").arg(number));
        if (replaced)
            out(QStringLiteral("取代评定: %1").arg(saved->supersedesNumber));
    }
    // The same page as the window prints, the specimens' curves included.
    const curves::ChartData chart = pdf.isEmpty() ? curves::ChartData{} : curves::loadCurves(*rows, [&store](qint64 id, QString *why) {
        // Reads a specimen's curve by its id. This happens only when a PDF was asked for;
        // otherwise the chart is an empty value and no curve is loaded.
        return store.curveOf(id, why);
    });
    if (!pdf.isEmpty()
        && !printEvaluationSummary(layoutEvaluationSummary(*rows, e, ReportHeader{}, date, verdict, chart, number, review), pdf, &error)) {
        err(error);
        return kFailed;
    }
    return 0;
}

// A step of an evaluation's review, made as this PC's user: review, approve, or return with a reason.
int runReviewStep(ArchiveStore &store, QStringList args)
{
    // Needs a non-empty list that starts with review, approve or return, which runEvaluations has
    // checked before it calls this.
    const QString word = args.takeFirst();
    // The last case takes any other word as a return, so a new step has to be added here as well
    // as to the words runEvaluations lets through.
    const ReviewAction action = word == QLatin1String("review")    ? ReviewAction::Review
                                : word == QLatin1String("approve") ? ReviewAction::Approve
                                                                   : ReviewAction::Return;
    QString number, reason;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--reason")) {
            if (args.isEmpty())
                return usage(QStringLiteral("--reason needs a text"));
            reason = args.takeFirst();
        } else if (number.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            // The first plain argument is the evaluation's number. A second one finds number
            // already filled and is reported as unexpected.
            number = a;
        } else {
            return usage(QStringLiteral("evaluations %1: unexpected %2").arg(word, a));
        }
    }
    if (number.isEmpty())
        return usage(QStringLiteral("evaluations %1 needs the evaluation's number").arg(word));
    // Only a return must have a reason; for the other steps whatever was given, or an empty text,
    // is passed on to the store.
    if (action == ReviewAction::Return && reason.trimmed().isEmpty())
        return usage(QStringLiteral("evaluations return needs --reason"));
    QString error;
    const std::optional<SavedEvaluation> e = store.evaluationNumbered(number, &error);
    // The step is tried only when the evaluation was found, so error holds the message of
    // whichever of the two calls failed.
    if (!e || !store.reviewEvaluation(e->id, action, reason, &error)) {
        err(error);
        return kFailed;
    }
    // The new state is worked out from the action, because e was read before the step and still
    // holds the earlier state.
    out(QStringLiteral("%1: %2").arg(e->number, reviewStateText(stateAfter(action))));
    return 0;
}

// The saved evaluations not removed, oldest first: one tab-separated line each, under a header line.
int runEvaluations(ArchiveStore &store, const QStringList &args)
{
    // The list is passed on with its first word still in it, as runReviewStep takes the action
    // from there.
    if (!args.isEmpty() && QStringList{QStringLiteral("review"), QStringLiteral("approve"), QStringLiteral("return")}.contains(args.first()))
        return runReviewStep(store, args);
    // Compared as a whole list, so both a missing word and anything after "list" are refused.
    if (args != QStringList{QStringLiteral("list")})
        return usage(QStringLiteral("evaluations needs list, review, approve or return"));
    QString error;
    const std::optional<std::vector<SavedEvaluation>> saved = store.evaluations(&error);
    if (!saved) {
        err(error);
        return kFailed;
    }
    // Eleven columns, matched by position with the values joined below.
    out(QStringLiteral("评定编号\t保存时间\t电脑\t用户\t试件编号\t平均值(次/mm)\t标准差(次/mm)\t变异系数\t评定结果\t要求(次/mm)\t状态"));
    for (const SavedEvaluation &e : *saved) {
        // The ids of one evaluation share a single cell, joined by commas, as in 12,13,14, so the
        // number of columns does not depend on the number of specimens.
        QStringList ids;
        for (const SpecimenRow &r : e.specimens)
            ids << QString::number(r.id);
        // An evaluation without a requirement gets an empty cell there, which keeps the state in
        // the last column.
        out(QStringList{e.number, e.savedAt, e.host, e.user, ids.join(QLatin1Char(',')), evaluation::meanText(e.result),
                        evaluation::sdText(e.result), evaluation::cvText(e.result), evaluation::verdictText(e.result),
                        e.requirement ? numberText(*e.requirement) : QString(), reviewStateCell(e)}
                .join(QLatin1Char('\t')));
    }
    return 0;
}

// The archive's rows (those the filter matches, as list and the window's filter choose them) as CSV, as an
// Excel file, or both.
int runExport(ArchiveStore &store, QStringList args)
{
    QString csvFile, xlsxFile, filter;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        // Points at the variable the option fills, so the check for a missing value is written
        // once for all three. A null pointer means the option is not known.
        QString *target = a == QLatin1String("--csv") ? &csvFile : a == QLatin1String("--xlsx") ? &xlsxFile
                        : a == QLatin1String("--filter") ? &filter : nullptr;
        if (!target)
            return usage(QStringLiteral("export: unexpected %1").arg(a));
        if (args.isEmpty())
            return usage(QStringLiteral("%1 needs a value").arg(a));
        *target = args.takeFirst();
    }
    if (csvFile.isEmpty() && xlsxFile.isEmpty())
        return usage(QStringLiteral("export needs --csv FILE or --xlsx FILE"));
    // Checked before the archive is read and before any file is written; otherwise a request for
    // both formats could leave a CSV behind and then fail.
    if (!xlsxFile.isEmpty() && !xlsx::isAvailable()) {
        err(xlsx::unavailableMessage());
        return kFailed;
    }
    QString error;
    const std::optional<ListedTable> listed = filteredTable(store, filter, &error);
    if (!listed) {
        err(error);
        return kFailed;
    }
    // The CSV is written first, and the Excel file is not tried when that fails. When only the
    // Excel file fails, the CSV already written stays in place.
    if ((!csvFile.isEmpty() && !exportArchiveCsv(listed->table, listed->listed, csvFile, &error))
        || (!xlsxFile.isEmpty() && !exportArchiveXlsx(listed->table, listed->listed, xlsxFile, &error))) {
        err(error);
        return kFailed;
    }
    // Counts specimen rows, not entries, and counts them once even when both files were written.
    out(QStringLiteral("已导出 %1 个试件结果").arg(listed->listed.size()));
    return 0;
}

// The change log of the entry a specimen id (as list shows it) belongs to, removed entries included.
int runHistory(ArchiveStore &store, const QStringList &args)
{
    // Stays false unless there is exactly one argument and it parses, so a missing id, a surplus
    // argument and a text that is no number all meet the same test.
    bool ok = false;
    const qint64 id = args.size() == 1 ? args[0].toLongLong(&ok) : 0;
    if (!ok || id <= 0)
        return usage(QStringLiteral("history needs one specimen id"));
    QString error;
    // The change log is kept by entry, so the specimen's id is first turned into the id of its
    // entry. If that fails, history is not called and error keeps the message of the lookup.
    const std::optional<qint64> test = store.testOfSpecimen(id, &error);
    const std::optional<std::vector<ChangeLogLine>> lines = test ? store.history(*test, &error) : std::nullopt;
    if (!lines) {
        err(error);
        return kFailed;
    }
    for (const ChangeLogLine &line : *lines)
        out(QStringList{line.when, line.host, line.user, line.action, line.field, line.oldValue, line.newValue, line.reason}
                .join(QLatin1Char('\t')));
    return 0;
}

// Sets (or with no field, prints) the specimen data of the entry a specimen id belongs to; each changed
// field goes into the change log.
int runSpecimenData(ArchiveStore &store, QStringList args)
{
    // The id has to come first: it is taken off the list before the options are read in pairs of
    // name and value.
    bool ok = false;
    const qint64 id = args.isEmpty() ? 0 : args.takeFirst().toLongLong(&ok);
    if (!ok || id <= 0)
        return usage(QStringLiteral("specimen-data needs a specimen id"));
    // Maps each option to the field it sets, for the search below; a new field needs a line here
    // and one in the usage text.
    static const std::pair<const char *, SpecimenField> options[] = {
        {"--mixture", SpecimenField::MixtureType},         {"--binder", SpecimenField::Binder},
        {"--modifier", SpecimenField::Modifier},           {"--sample", SpecimenField::SampleNumber},
        {"--asphalt-content", SpecimenField::AsphaltContent}, {"--air-voids", SpecimenField::AirVoids},
        {"--density", SpecimenField::Density},             {"--source", SpecimenField::Source},
        {"--requirement", SpecimenField::RequiredDs},
    };
    // data holds the typed values and fields says which of them count. Both are needed because an
    // empty value clears a field, and data alone could not tell a cleared field from one that was
    // not mentioned.
    SpecimenData data;
    QList<SpecimenField> fields;
    QString reason;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        // The value is looked for before the name is checked, so an unknown option at the very end
        // is reported as lacking a value.
        if (args.isEmpty())
            return usage(QStringLiteral("specimen-data: %1 needs a value").arg(a));
        const QString value = args.takeFirst();
        if (a == QLatin1String("--reason")) {
            reason = value;
            continue;
        }
        const auto option = std::find_if(std::begin(options), std::end(options),
                                         [&a](const auto &o) { return a == QLatin1String(o.first); });
        if (option == std::end(options))
            return usage(QStringLiteral("specimen-data: unexpected %1").arg(a));
        QString why;
        if (!setSpecimenField(data, option->second, value, &why))
            return usage(why);
        // An option given twice keeps its last value in data, and its field is listed only once.
        if (!fields.contains(option->second))
            fields << option->second;
    }
    QString error;
    const std::optional<qint64> test = store.testOfSpecimen(id, &error);
    // With no field named, nothing is written and the command only prints. A change applies to the
    // whole entry, so it also holds for the other specimens of the same test.
    if (!test || (!fields.isEmpty() && !store.setSpecimenData({*test}, data, fields, &error, reason))) {
        err(error);
        return kFailed;
    }
    // Read back from the store after the change, so the lines show what is now recorded, including
    // the fields this command did not touch.
    const std::optional<SpecimenData> now = store.specimenData(*test, &error);
    if (!now) {
        err(error);
        return kFailed;
    }
    for (SpecimenField f : kSpecimenFields)
        out(specimenFieldName(f) + QLatin1Char('\t') + specimenFieldText(*now, f));
    return 0;
}

// Prints (or with --set NAME=VALUE ... --reason TEXT, sets) the limits tests are judged under when
// recorded into this archive; each change goes into the archive's own change log.
int runSettings(ArchiveStore &store, QStringList args)
{
    QMap<QString, QString> changes;
    QString reason;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (args.isEmpty() || (a != QLatin1String("--set") && a != QLatin1String("--reason")))
            return usage(QStringLiteral("settings: unexpected %1").arg(a));
        const QString value = args.takeFirst();
        if (a == QLatin1String("--reason")) {
            reason = value;
            continue;
        }
        // Splits at the first equals sign: in NAME=VALUE it is at 4, so left(4) is the name and
        // mid(5) the value. A text without the sign gives -1 and one without a name gives 0, and
        // both are refused below.
        const qsizetype eq = value.indexOf(QLatin1Char('='));
        // A scratch set of limits on which the name and the value are tried, so that a wrong one
        // ends the command before the archive is changed.
        validity::Thresholds check;
        QString why;
        if (eq <= 0 || !validity::setThreshold(check, value.left(eq), value.mid(eq + 1), &why))
            return usage(eq <= 0 ? QStringLiteral("settings: --set needs NAME=VALUE") : why);
        changes.insert(value.left(eq), value.mid(eq + 1));
    }
    QString error;
    // All changes go to the store in one call with their common reason, and only after each of
    // them has been parsed.
    if (!changes.isEmpty() && !store.setValidityLimits(changes, reason, &error)) {
        err(error);
        return kFailed;
    }
    const std::optional<validity::Thresholds> limits = store.validityThresholds(&error);
    if (!limits) {
        err(error);
        return kFailed;
    }
    for (const QString &name : validity::thresholdNames())
        out(name + QLatin1Char('\t') + validity::thresholdText(*limits, name) + QLatin1Char('\t') + validity::thresholdMeaning(name));
    return 0;
}

// Lists the calibration register, adds a record or withdraws one; each change goes into the archive's own
// change log.
int runCalibration(ArchiveStore &store, QStringList args)
{
    // A bare "calibration" means list. The options are collected by name first and judged
    // afterwards, because which of them are allowed depends on this word.
    const QString action = args.isEmpty() ? QStringLiteral("list") : args.takeFirst();
    QMap<QString, QString> options;
    QStringList plain;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (!a.startsWith(QLatin1String("--"))) {
            plain << a;
            continue;
        }
        if (args.isEmpty())
            return usage(QStringLiteral("calibration: %1 needs a value").arg(a));
        // Stored without the two dashes, so --sensor is found under "sensor". A repeated option
        // keeps its last value.
        options.insert(a.mid(2), args.takeFirst());
    }
    // list takes no options, and neither does an unknown word, so an option given with either is
    // refused here.
    const QStringList known = action == QLatin1String("add")
        ? QStringList{"sensor", "certificate", "calibrated-on", "valid-until", "by", "table", "reason"}
        : action == QLatin1String("withdraw") ? QStringList{"reason"} : QStringList{};
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        if (!known.contains(it.key()))
            return usage(QStringLiteral("calibration %1: unexpected --%2").arg(action, it.key()));
    QString error;
    if (action == QLatin1String("list") && plain.isEmpty()) {
        const std::optional<std::vector<calibration::Record>> records = store.calibrations(&error);
        if (!records) {
            err(error);
            return kFailed;
        }
        // Withdrawn records are listed too, with the reason for the withdrawal in the state
        // column. The id at the front is what withdraw takes.
        for (const calibration::Record &r : *records)
            out(QStringList{QString::number(r.id), calibration::sensorName(r.sensor), r.certificate,
                            r.calibratedOn.toString(Qt::ISODate), r.validUntil.toString(Qt::ISODate), r.by,
                            r.tableSha256.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(r.tableSha256),
                            r.withdrawn ? QStringLiteral("已撤销（%1）").arg(r.withdrawnReason) : QStringLiteral("有效"),
                            r.recordedAt, r.osUser + QLatin1Char('@') + r.host, r.reason}
                    .join(QLatin1Char('\t')));
        return 0;
    }
    if (action == QLatin1String("withdraw") && plain.size() == 1) {
        bool ok = false;
        const qint64 id = plain.first().toLongLong(&ok);
        if (!ok || !options.contains(QStringLiteral("reason")))
            return usage(!ok ? QStringLiteral("calibration withdraw: %1 is no record id").arg(plain.first())
                             : QStringLiteral("calibration withdraw needs --reason"));
        if (!store.withdrawCalibration(id, options.value(QStringLiteral("reason")), &error)) {
            err(error);
            return kFailed;
        }
        return 0;
    }
    // Reached by an unknown word, by list or add with surplus arguments, and by withdraw without
    // exactly one id; the message repeats the words as they were typed.
    if (action != QLatin1String("add") || !plain.isEmpty())
        return usage(QStringLiteral("calibration: unexpected %1").arg((QStringList{action} + plain).join(QLatin1Char(' '))));
    // The record is filled from the options as given, a missing one giving an empty text, and is
    // judged as a whole by recordProblem further down.
    calibration::Record r;
    const std::optional<calibration::Sensor> sensor = calibration::sensorNamed(options.value(QStringLiteral("sensor")));
    if (!sensor)
        return usage(QStringLiteral("calibration add: --sensor must be disp1, disp2, temp1 or temp2"));
    r.sensor = *sensor;
    r.certificate = options.value(QStringLiteral("certificate"));
    r.calibratedOn = calibration::dateNamed(options.value(QStringLiteral("calibrated-on")));
    r.validUntil = calibration::dateNamed(options.value(QStringLiteral("valid-until")));
    r.by = options.value(QStringLiteral("by"));
    r.reason = options.value(QStringLiteral("reason"));
    if (options.contains(QStringLiteral("table"))) {
        // The table as the program reads it: a file that holds no table is not what the sensor was calibrated with.
        const QString file = options.value(QStringLiteral("table"));
        const files::BoundedRead read = files::readBounded(file, kMaxTableFileSize);
        if (read.status != files::ReadStatus::Ok || parseTableValues(read.bytes).status != TableReadStatus::Ok) {
            err(QStringLiteral("换算表文件无法读取或不是换算表：%1").arg(QDir::toNativeSeparators(file)));
            return kFailed;
        }
        // Only this digest of the file's bytes goes into the record, not the table or its path, so
        // a later copy of the file can be compared with it byte for byte.
        r.tableSha256 = sha256Hex(read.bytes);
    }
    // Tested after the table, so an unreadable table gives status 1 even when the record has other
    // problems, which give status 2.
    if (const QString problem = calibration::recordProblem(r); !problem.isEmpty())
        return usage(problem);
    const std::optional<qint64> id = store.addCalibration(r, &error);
    if (!id) {
        err(error);
        return kFailed;
    }
    out(QStringLiteral("标定记录编号: %1").arg(*id));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Painting a PDF needs fonts, so only then the GUI application, headless.
    bool wantsPdf = false;
    // Read from the raw argv because the kind of application has to be chosen before Qt's own
    // argument list exists.
    for (int i = 1; i < argc; ++i)
        wantsPdf = wantsPdf || qstrcmp(argv[i], "--pdf") == 0;
    // Has to be set before the application object is made, as Qt chooses its platform plugin then.
    // A platform the user has set already is left alone.
    if (wantsPdf && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the store, so it is destroyed after it and Qt is still there while the
    // archive closes.
    std::unique_ptr<QCoreApplication> app = wantsPdf ? std::make_unique<QGuiApplication>(argc, argv)
                                                     : std::make_unique<QCoreApplication>(argc, argv);
    // Set before archiveLocation() is called below: Qt builds the names of per-application folders
    // from this name.
    QCoreApplication::setApplicationName(QStringLiteral("rutlab"));

    QStringList args = QCoreApplication::arguments().mid(1);
    QString dbPath;
    // Recognised only in front of the command; further on, --db is left to the command's own
    // parser.
    if (!args.isEmpty() && args.first() == QLatin1String("--db")) {
        if (args.size() < 2)
            return usage(QStringLiteral("--db needs a path or a connection string"));
        dbPath = args[1];
        args = args.mid(2);
    }
    if (args.isEmpty())
        return usage(QString());
    const QString command = args.takeFirst();
    // Checked before the store is opened, so a mistyped command does not touch any archive. A
    // command added here also needs its own test below, since whatever reaches the end of main
    // runs as an export.
    if (command != QLatin1String("import") && command != QLatin1String("list") && command != QLatin1String("evaluate")
        && command != QLatin1String("export") && command != QLatin1String("history")
        && command != QLatin1String("evaluations") && command != QLatin1String("specimen-data")
        && command != QLatin1String("settings") && command != QLatin1String("calibration"))
        return usage(QStringLiteral("unknown command %1").arg(command));

    ArchiveStore store;
    QString error;
    // An empty --db value counts as none given and leads to the default location.
    const QString path = dbPath.isEmpty() ? archiveLocation() : dbPath;
    // The archive is opened before the command reads its options, so when it cannot be opened the
    // status is 1 even if those options are wrong too.
    if (!store.open(path, &error)) {
        err(error);
        return kFailed;
    }
    if (command == QLatin1String("import"))
        return runImport(store, args);
    if (command == QLatin1String("list"))
        return runList(store, args);
    if (command == QLatin1String("evaluate"))
        return runEvaluate(store, args);
    if (command == QLatin1String("history"))
        return runHistory(store, args);
    if (command == QLatin1String("evaluations"))
        return runEvaluations(store, args);
    if (command == QLatin1String("specimen-data"))
        return runSpecimenData(store, args);
    if (command == QLatin1String("settings"))
        return runSettings(store, args);
    if (command == QLatin1String("calibration"))
        return runCalibration(store, args);
    return runExport(store, args);
}
