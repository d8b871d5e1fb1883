// The import and record path: any bytes as a test data file are parsed, made into the archive's entry as an
// import does, written to a real archive file and read back. What comes back is what went in (texts
// without a NUL, numbers as the file holds them, the reported DS as stored x C2), the evaluation's checks
// give a verdict or a reason for any such specimens, and the entry is removed again so the archive stays small.
// The same bytes are also read as a stored curve: refused with a reason, or read back as themselves.
#include "fuzz_support.h"

#include "lab/archive_record.h"
#include "archive/archive_store.h"
#include "lab/evaluation.h"
#include "files/data_file.h"

#include <cstring>

namespace {

ArchiveStore *theStore()
{
    static ArchiveStore *store = [] {
        auto *s = new ArchiveStore;
        const QString path = (QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm") : QDir::tempPath())
                             + QStringLiteral("/rutlab-fuzz-archive-%1.sqlite").arg(QCoreApplication::applicationPid());
        QFile::remove(path);
        QString error;
        FUZZ_CHECK(s->open(path, &error), "cannot open the archive: %s", fuzz::show(error));
        return s;
    }();
    return store;
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv); // Qt SQL finds its drivers through the application
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    QString why;
    // The same bytes as a stored curve: refused, or a curve whose own bytes read back as it.
    if (const std::optional<RutCurve> curve = curveFromBytes(bytes, &why)) {
        const std::optional<RutCurve> again = curveFromBytes(curveBytes(*curve), &why);
        FUZZ_CHECK(again && again->size() == curve->size()
                       && (curve->empty() || std::memcmp(again->data(), curve->data(), curve->size() * sizeof(RutPoint)) == 0),
                   "a stored curve does not read back as itself: %s", fuzz::show(why));
    } else {
        FUZZ_CHECK(!why.isEmpty(), "stored curve bytes refused without a reason");
    }
    const std::optional<LoadedTest> test = parseDataFile(bytes, &why);
    if (!test)
        return 0;
    const float c2 = (size % 2) ? 0.8f : 1.0f;
    const TestEntry entry = testEntryFromFile(QStringLiteral("/lab/fuzz.txt"), bytes, *test, c2, EntryOrigin::Import);
    for (const QString *text : {&entry.project, &entry.testNumber, &entry.specimenNumber, &entry.specimenSize, &entry.testDate})
        FUZZ_CHECK(!text->contains(QChar(0)), "a NUL byte reaches the archive: \"%s\"", fuzz::show(*text));

    ArchiveStore &store = *theStore();
    QString error;
    int added = 0;
    FUZZ_CHECK(store.addEntries({entry}, &added, &error), "the archive refused a parsed file: %s", fuzz::show(error));
    if (added == 0) { // these bytes came before and were removed: known, and they stay hidden
        FUZZ_CHECK(store.entryCount(&error) == 0 && store.specimens(&error)->empty(), "a removed entry came back");
        return 0;
    }
    FUZZ_CHECK(added == 1, "a new file made %d entries", added);
    const std::optional<std::vector<SpecimenRow>> rows = store.specimens(&error);
    FUZZ_CHECK(rows.has_value(), "the entry cannot be read back: %s", fuzz::show(error));
    FUZZ_CHECK(rows->size() == entry.specimens.size(), "%d specimens read back as %d", int(entry.specimens.size()),
               int(rows->size()));
    for (size_t i = 0; i < rows->size(); ++i) {
        const SpecimenRow &r = (*rows)[i];
        const SpecimenResult &s = entry.specimens[i];
        FUZZ_CHECK(r.project == entry.project && r.testNumber == entry.testNumber && r.specimenNumber == entry.specimenNumber
                       && r.specimenSize == entry.specimenSize && r.testDate == entry.testDate,
                   "texts read back otherwise: \"%s\" / \"%s\"", fuzz::show(r.project), fuzz::show(entry.project));
        FUZZ_CHECK(r.channel == s.channel, "channel %d read back as %d", s.channel, r.channel);
        FUZZ_CHECK(same(r.d1, s.d1) && same(r.d2, s.d2) && same(r.storedDs, s.storedDs) && same(r.finalDepth, s.finalDepth),
                   "numbers of channel %d read back otherwise: d1 %.9g/%.9g d2 %.9g/%.9g DS %.9g/%.9g", s.channel, r.d1,
                   s.d1, r.d2, s.d2, r.storedDs, s.storedDs);
        FUZZ_CHECK(r.reportedDs.has_value() == s.reportedDs.has_value() && (!r.reportedDs || same(*r.reportedDs, *s.reportedDs)),
                   "reported DS of channel %d read back otherwise", s.channel);
        FUZZ_CHECK(same(r.temperature, entry.temperature) && same(r.workingMinutes, entry.workingMinutes)
                       && same(r.c2, double(c2)),
                   "conditions read back otherwise");
        // The stored curve: the very values of the file's own, however the file spells its numbers.
        const std::optional<RutCurve> curve = store.curveOf(r.id, &error);
        FUZZ_CHECK(s.curve.empty() ? !curve && error.isEmpty()
                                   : curve && curve->size() == s.curve.size()
                                         && std::memcmp(curve->data(), s.curve.data(), s.curve.size() * sizeof(RutPoint)) == 0,
                   "the curve of channel %d reads back otherwise: %s", s.channel, fuzz::show(error));
    }

    // Three copies of the specimen are alike: refused only for a DS that d1 and d2 do not give, a test under
    // 15 minutes or one judged invalid when recorded, else evaluated.
    std::vector<evaluation::Specimen> three(3, evaluation::specimenOf(rows->front()));
    const evaluation::Check check = evaluation::check(three);
    FUZZ_CHECK(check.differences.isEmpty() && check.mixedGroups.isEmpty() && check.versions.empty(), "identical specimens differ");
    const bool reason = !evaluation::dsProblem(three.front()).isEmpty() || !check.nonStandard.empty() || !check.invalid.empty();
    FUZZ_CHECK(check.refused() == reason, "refusal without a reason, or a reason without refusal");
    FUZZ_CHECK(check.invalid.empty() == (rows->front().validity != validityCode(validity::Verdict::Invalid)),
               "an invalid test not refused as such");
    if (!check.refused()) {
        const evaluation::Evaluation e = evaluation::evaluate(three);
        FUZZ_CHECK(e.verdict != evaluation::Verdict::TooFew, "three specimens are too few");
        FUZZ_CHECK(!evaluation::verdictText(e).isEmpty(), "no verdict");
    }

    FUZZ_CHECK(store.removeTests({rows->front().testId}, QStringLiteral("fuzz"), &error), "the entry cannot be removed: %s", fuzz::show(error));
    FUZZ_CHECK(store.entryCount(&error) == 0, "the archive keeps an entry after its removal");
    return 0;
}
