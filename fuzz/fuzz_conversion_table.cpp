// zhb.txt: any bytes through the table reader, from memory and from disk. A complete table holds only finite values, and the text
// the editor writes for them reads back as a complete table, stable after one round (the file keeps 7
// significant digits).
#include "fuzz_support.h"

#include "files/conversion_table.h"

namespace {

// The file as start-up and the editor read it: the same as its bytes up to the size limit, unreadable
// beyond it. Blank lines after the values change nothing, so they pad an input up to the limit.
void checkFromDisk(const QByteArray &input)
{
    const fuzz::DiskRound round = fuzz::diskRound(input);
    if (round == fuzz::DiskRound::None)
        return;
    const QByteArray bytes = fuzz::forDiskRound(input, round, kMaxTableFileSize, '\n');
    const TableRead fromDisk = readTableFile(fuzz::ScratchFile(bytes).path());
    if (bytes.size() > kMaxTableFileSize) {
        FUZZ_CHECK(fromDisk.status == TableReadStatus::Unreadable, "a file of %d bytes read with status %d",
                   int(bytes.size()), int(fromDisk.status));
        return;
    }
    const TableRead direct = parseTableValues(bytes);
    FUZZ_CHECK(fromDisk.status == direct.status && fromDisk.valuesRead == direct.valuesRead && fromDisk.values == direct.values,
               "the file of %d bytes reads otherwise than its bytes", int(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkFromDisk(fuzz::bytesOf(data, size));
    const TableRead read = parseTableValues(fuzz::bytesOf(data, size));
    FUZZ_CHECK(read.valuesRead >= 0 && read.valuesRead <= 22, "valuesRead %d", read.valuesRead);
    FUZZ_CHECK((read.status == TableReadStatus::Ok) == (read.valuesRead == 22), "status %d with %d values",
               int(read.status), read.valuesRead);
    for (int i = 0; i < read.valuesRead; ++i)
        FUZZ_CHECK(std::isfinite(read.values[size_t(i)]), "value %d is %g", i, double(read.values[size_t(i)]));
    if (read.status != TableReadStatus::Ok)
        return 0;

    const TableRead once = parseTableValues(formatTableValues(read.values));
    FUZZ_CHECK(once.status == TableReadStatus::Ok, "written table does not read back (status %d)", int(once.status));
    for (size_t i = 0; i < 22; ++i)
        FUZZ_CHECK(fuzz::sameToSevenDigits(read.values[i], once.values[i]), "value %d: %.9g became %.9g", int(i),
                   double(read.values[i]), double(once.values[i]));
    const TableRead twice = parseTableValues(formatTableValues(once.values));
    FUZZ_CHECK(twice.values == once.values, "a table written twice changed again");

    // Building the tables must not trip on any finite values; a table that rises stays usable.
    const ConversionTables tables = buildConversionTables(read.values);
    for (size_t k = 0; k < 11; ++k)
        FUZZ_CHECK(!std::isnan(tables.table1[k]) && !std::isnan(tables.table2[k]), "NaN entry %d", int(k));
    return 0;
}
