// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace harness {

// A program this process started and stops again, at the latest when this object goes: a
// service or an X server left behind would hold its port or display for the next run.
class ChildProgram {
public:
    enum class StandardOutput {
        WithErrors, // where standard error goes
        Kept,       // for readLine()
    };

    ChildProgram() = default;
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Standard error goes to `logFile` (appended to, kept private to this user), or where
    // this process's goes when it is empty. False, with errorText(), when the program cannot be
    // started.
    bool start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
               const QString& logFile = {},
               StandardOutput standardOutput = StandardOutput::WithErrors);
    QString errorText() const;

    // The next line of a kept standard output, without its end; nothing when the program ends
    // or `timeoutMs` passes first.
    std::optional<QString> readLine(int timeoutMs);

    bool running();
    // Asks the program to terminate and kills it when it has not within five seconds.
    void stop();
    // Ends the program at once, leaving what it had open behind, as a crash does.
    void kill();

private:
    QProcess process_;
    QString logProblem_;
};

} // namespace harness
