// dysz.txt: any bytes through the header reader; a header whose texts can all be stored is written and
// read back whole.
#include "fuzz_support.h"

#include "report/report_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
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
