// dysz.txt: any bytes through the header reader, from memory and from disk; a header whose texts can all be stored is written and
// read back whole.
#include "fuzz_support.h"

#include "report/report_header.h"

namespace {

// The file as start-up and the dialog read it: the fields its bytes give up to the size limit; beyond it
// the file is not read and the fields keep what they held.
void checkFromDisk(const QByteArray &input)
{
    const fuzz::DiskRound round = fuzz::diskRound(input);
    if (round == fuzz::DiskRound::None)
        return;
    const QByteArray bytes = fuzz::forDiskRound(input, round, kMaxHeaderFileSize, '\n');
    ReportHeader fromDisk;
    fromDisk.texts.fill(QStringLiteral("before"));
    const bool complete = loadReportHeader(fromDisk, fuzz::ScratchFile(bytes).path());
    if (bytes.size() > kMaxHeaderFileSize) {
        FUZZ_CHECK(!complete, "a file of %d bytes was read", int(bytes.size()));
        for (const QString &text : fromDisk.texts)
            FUZZ_CHECK(text == QLatin1String("before"), "a field changed although the file was too large");
        return;
    }
    ReportHeader direct;
    direct.texts.fill(QStringLiteral("before"));
    const bool directComplete = parseReportHeader(direct, bytes) == ReportHeader::kCount;
    FUZZ_CHECK(complete == directComplete && fromDisk == direct, "the file of %d bytes reads otherwise than its bytes",
               int(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkFromDisk(fuzz::bytesOf(data, size));
    ReportHeader header;
    const int filled = parseReportHeader(header, fuzz::bytesOf(data, size));
    FUZZ_CHECK(filled >= 0 && filled <= ReportHeader::kCount, "filled %d", filled);
    for (int i = filled; i < ReportHeader::kCount; ++i)
        FUZZ_CHECK(header.texts[size_t(i)].isNull(), "field %d beyond the %d read was touched", i + 1, filled);

    for (const QString &text : header.texts)
        if (!headerTextFault(text).isEmpty())
            return 0;
    ReportHeader back;
    const int backFilled = parseReportHeader(back, formatReportHeader(header));
    FUZZ_CHECK(backFilled == ReportHeader::kCount, "a written header reads %d fields", backFilled);
    for (size_t i = 0; i < size_t(ReportHeader::kCount); ++i)
        FUZZ_CHECK(back.texts[i] == header.texts[i], "field %d: \"%s\" read back as \"%s\"", int(i + 1),
                   fuzz::show(header.texts[i]), fuzz::show(back.texts[i]));
    return 0;
}
