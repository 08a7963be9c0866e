/*
 * Routes error reports through one process-wide reporter pointer and falls back to stderr when
 * none is installed. The recorder keeps every report under a mutex so tests can read them back.
 */
#include "platform/error_report.h"

#include <QStringList>
#include <atomic>
#include <cstdio>

namespace tessaro::platform {
namespace {
std::atomic<ErrorReporter*> g_reporter{nullptr};
}

void ReportError(const QString& text, const QString& detail) {
    // The pointer is loaded once, so the check and the call see the same reporter even if another
    // thread swaps it meanwhile.
    if (ErrorReporter* r = g_reporter.load()) {
        r->ShowError(text, detail);
        return;
    }
    if (detail.isEmpty())
        std::fprintf(stderr, "Error: %s\n", qPrintable(text));
    else
        std::fprintf(stderr, "Error: %s (%s)\n", qPrintable(text), qPrintable(detail));
}

// exchange hands back the old pointer in the same atomic step, which is what lets a scoped
// installer put it back later.
ErrorReporter* SetErrorReporter(ErrorReporter* reporter) { return g_reporter.exchange(reporter); }

void RecordingErrorReporter::ShowError(const QString& text, const QString& detail) {
    std::lock_guard lock(m_mutex);
    m_reports.push_back({text, detail});
}

std::vector<RecordingErrorReporter::Report> RecordingErrorReporter::Reports() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can iterate without holding the lock while reports keep
    // arriving.
    return m_reports;
}

QStringList RecordingErrorReporter::Texts() const {
    std::lock_guard lock(m_mutex);
    QStringList out;
    for (const auto& r : m_reports) out << r.text;
    return out;
}

void RecordingErrorReporter::Clear() {
    std::lock_guard lock(m_mutex);
    m_reports.clear();
}

}  // namespace tessaro::platform
