// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTest>

// One run of the parlova-phone executable, with its config kept in `configHome`.
class Companion {
public:
    Companion(const QString& configHome, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", configHome);
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral(PARLOVA_PHONE_PATH), arguments);
    }
    ~Companion() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(5000);
        }
    }

    // Waits for the one-shot run to end; its exit code, or -1 when it did not end normally.
    int finish() {
        if (!process_.waitForFinished(10000) || process_.exitStatus() != QProcess::NormalExit)
            return -1;
        return process_.exitCode();
    }
    // Reads standard output until a line equal to `line` arrived.
    bool waitForLine(const QString& line) {
        for (;;) {
            if (outputLines().contains(line))
                return true;
            if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(10000))
                return outputLines().contains(line);
        }
    }
    QStringList outputLines() {
        output_ += process_.readAllStandardOutput();
        return QString::fromUtf8(output_).split('\n', Qt::SkipEmptyParts);
    }
    QString errorOutput() { return QString::fromUtf8(process_.readAllStandardError()); }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    QByteArray output_;
};
