#pragma once
// The error report: a modal box with caption "Error", the error icon and OK.
// The window installs a message-box reporter; tests install a recorder; without either
// the text goes to stderr (the command-line tool).

#include <QString>
#include <mutex>
#include <vector>

namespace tessaro::platform {

class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    // detail is the system's reason where one is known; shown below the text.
    virtual void ShowError(const QString& text, const QString& detail) = 0;
};

void ReportError(const QString& text, const QString& detail = {});
// Returns the previous reporter; nullptr restores the stderr one.
ErrorReporter* SetErrorReporter(ErrorReporter* reporter);

class RecordingErrorReporter : public ErrorReporter {
public:
    struct Report {
        QString text;
        QString detail;
    };
    void ShowError(const QString& text, const QString& detail) override;
    std::vector<Report> Reports() const;
    QStringList Texts() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
};

// Installs a recorder for the lifetime of the object.
class ScopedErrorRecorder : public RecordingErrorReporter {
public:
    ScopedErrorRecorder() : m_previous(SetErrorReporter(this)) {}
    ~ScopedErrorRecorder() override { SetErrorReporter(m_previous); }

private:
    ErrorReporter* m_previous;
};

}  // namespace tessaro::platform
