// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuickTestWindow.h"
#include "ui/entry/TextEntryPresenter.h"

#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Types a prompt into the entry sheet key by key and checks the sheet's geometry before Return
// ends the entry. Control goes from present(), which takes a callback, through key events sent to
// the window, to that callback, which fills the result. Q_IMPORT_QML_PLUGIN is for statically
// linked plugins: without it the QML engine would not find the modules that the sheet is loaded
// from.
Q_IMPORT_QML_PLUGIN(Parlova_Ui_CommonPlugin)
Q_IMPORT_QML_PLUGIN(Parlova_Ui_EntryPlugin)

using testsupport::QuickTestWindow;

class TestTextEntry : public QObject {
    Q_OBJECT

private slots:
    // A prompt longer than a line wraps and scrolls to where the user types; its first
    // letter stays readable, and Return hands back all of it.
    void longPromptWrapsAndScrolls_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("minLines");
        QTest::newRow("one short line") << QStringLiteral("Hello") << 1;
        QTest::newRow("sentence over several lines")
            << QStringLiteral("Write me a short poem about the sea at night, with the moon, "
                              "the waves on the rocks and a lighthouse far away")
            << 4;
        // With no space to break at, this word can reach three lines only if the field also breaks
        // inside words.
        QTest::newRow("one long word") << QString(80, QLatin1Char('w')) << 3;
    }
    void longPromptWrapsAndScrolls() {
        QFETCH(QString, prompt);
        QFETCH(int, minLines);
        QuickTestWindow w({198, 242});
        ui::TextEntryPresenter presenter;
        QQuickItem* root = w.load("import QtQuick\nimport Parlova.Ui.Entry\nTextEntrySheet {}",
                                  {{"presenter", QVariant::fromValue<QObject*>(&presenter)}});
        QVERIFY(root);
        root->setSize({198, 242});
        std::optional<QString> result;
        QObject owner;
        presenter.present(&owner, [&](const std::optional<QString>& r) { result = r; });
        QVERIFY(QTest::qWaitForWindowExposed(&w.window()));
        QQuickItem* field = w.find("entryField");
        // Key events go to the window and reach the item with focus, so typing has to wait until
        // the field has it.
        QTRY_VERIFY(field->hasActiveFocus());

        // toLatin1() gives 0 for a character outside Latin-1, so the prompts in the table must
        // stay within it.
        for (const QChar letter : prompt)
            QTest::keyClick(&w.window(), letter.toLatin1());
        QCOMPARE(field->property("text").toString(), prompt);
        QVERIFY(field->property("lineCount").toInt() >= minLines);

        QQuickItem* frame = w.find("entryFieldFrame");
        QQuickItem* view = w.find("entryFieldView");
        // The frame grows to three lines at most; beyond that the field scrolls so that the
        // line being typed is in view.
        const qreal lineHeight = frame->property("lineHeight").toReal();
        const qreal padding = frame->property("padding").toReal();
        QVERIFY(frame->height() <= 3 * lineHeight + 2 * padding + 0.5);
        const QRectF cursor = field->property("cursorRectangle").toRectF();
        const qreal contentY = view->property("contentY").toReal();
        // The cursor is compared in the scrolled content's coordinates: with contentY at 40 and a
        // view 60 high, it must lie between 40 and 100, give or take half a pixel.
        QVERIFY2(cursor.bottom() <= contentY + view->height() + 0.5 &&
                     cursor.top() >= contentY - 0.5,
                 qPrintable(QStringLiteral("cursor %1..%2, view %3..%4")
                                .arg(cursor.top())
                                .arg(cursor.bottom())
                                .arg(contentY)
                                .arg(contentY + view->height())));
        // No line scrolls sideways: the first letter starts inside the frame.
        QRectF first;
        QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, first),
                                  Q_ARG(int, 0));
        QVERIFY(field->mapToItem(frame, first.topLeft()).x() >= padding - 0.5);
        w.keepGrab(QStringLiteral("text-entry-%1")
                       .arg(QTest::currentDataTag())
                       .replace(QLatin1Char(' '), QLatin1Char('-')));

        // The result is checked with no wait, so the callback must run while the key is being
        // handled.
        QTest::keyClick(&w.window(), Qt::Key_Return);
        QVERIFY(result.has_value());
        QCOMPARE(*result, prompt);
    }
};

QTEST_MAIN(TestTextEntry)
#include "tst_textentry.moc"
