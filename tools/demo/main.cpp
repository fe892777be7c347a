// SPDX-License-Identifier: GPL-3.0-or-later
#include "DemoOptions.h"
#include "DemoRun.h"
#include "Waiting.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Read before the application exists, so the help names the program, not its path.
    const demo::ParsedDemoOptions parsed = demo::parseDemoOptions(arguments);
    if (!parsed.options) {
        if (parsed.error.isEmpty()) {
            std::fputs(qPrintable(parsed.usage), stdout);
            return 0;
        }
        std::fprintf(stderr, "parlova-demo: %s\n\n%s", qPrintable(parsed.error),
                     qPrintable(parsed.usage));
        return 2;
    }
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("parlova-demo"));
    // An interrupted demo still stops the X server, the service and the watch it started.
    harness::endWaitsOnInterrupt();
    demo::DemoRun demoRun(*parsed.options);
    return demoRun.run();
}
