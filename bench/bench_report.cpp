// The test report of a finished 20001-row test: page layout, painting one page into a 600-dpi PDF, and
// the whole print command with both pages (RUTLAB_PRINT_PDF).
#include "bench_support.h"

#include "report/report_layout.h"
#include "report/report_printer.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <benchmark/benchmark.h>

namespace {

RutRecord finished()
{
    RutRecord r;
    bench::fillFinishedTest(r);
    return r;
}

void BM_LayoutReportPage(benchmark::State &state)
{
    const RutRecord r = finished();
    for (auto _ : state)
        benchmark::DoNotOptimize(layoutReportPage(r, 1));
}
BENCHMARK(BM_LayoutReportPage)->Unit(benchmark::kMillisecond);

// One page as the print command sets its printer up for RUTLAB_PRINT_PDF.
void BM_LayoutAndPaintReportPdf(benchmark::State &state)
{
    const RutRecord r = finished();
    bench::World world;
    const QString path = world.scratch(QStringLiteral("report.pdf"));
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setResolution(600);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Portrait);
        if (!paintReportPage(printer, layoutReportPage(r, 1)))
            state.SkipWithError("the PDF page could not be painted");
    }
}
BENCHMARK(BM_LayoutAndPaintReportPdf)->Unit(benchmark::kMillisecond);

// The print command of a live two-channel test: two pages, two PDF files.
void BM_PrintReportTwoPages(benchmark::State &state)
{
    RutRecord r = finished();
    bench::World world;
    qputenv("RUTLAB_PRINT_PDF", world.scratch(QStringLiteral("report.pdf")).toLocal8Bit());
    for (auto _ : state) {
        QString error;
        if (!printReport(r, true, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
    qunsetenv("RUTLAB_PRINT_PDF");
}
BENCHMARK(BM_PrintReportTwoPages)->Unit(benchmark::kMillisecond);

} // namespace
