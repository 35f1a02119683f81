#include "QmlSourceScan.h"

#include <gtest/gtest.h>

namespace {

// What a declaration must assign so that no text it shows is read as markup: text items their
// format; controls whose built-in label reads markup a content item of their own; dialogs a
// header of their own (the built-in one shows the title as markup).
QString missingAssignment(const QmlSourceScan::Declaration& declaration)
{
    static const QSet<QString> textItems { "Text", "Label", "T.Label", "TextEdit", "TextArea", "T.TextArea" };
    static const QSet<QString> labelledControls { "Button", "ToolButton", "RoundButton", "DelayButton", "CheckBox", "RadioButton",
                                                  "Switch", "TabButton", "ItemDelegate", "CheckDelegate", "RadioDelegate",
                                                  "SwitchDelegate", "MenuItem", "MenuBarItem", "ToolTip" };
    static const QSet<QString> titledPopups { "Dialog", "Page" };
    if (textItems.contains(declaration.type) && !declaration.properties.contains(QStringLiteral("textFormat")))
        return QStringLiteral("textFormat");
    if (labelledControls.contains(declaration.type) && !declaration.properties.contains(QStringLiteral("contentItem")))
        return QStringLiteral("contentItem");
    if (titledPopups.contains(declaration.type) && !declaration.properties.contains(QStringLiteral("header")))
        return QStringLiteral("header");
    if (declaration.type == QStringLiteral("GroupBox") && !declaration.properties.contains(QStringLiteral("label")))
        return QStringLiteral("label");
    return {};
}

QStringList faults(const QString& fileName, const QString& source)
{
    QStringList out;
    for (const QmlSourceScan::Declaration& declaration : QmlSourceScan::declarations(source)) {
        const QString missing = missingAssignment(declaration);
        if (!missing.isEmpty())
            out << QStringLiteral("%1:%2 %3 without %4").arg(fileName).arg(declaration.line).arg(declaration.type, missing);
    }
    return out;
}

struct ScanCase {
    const char* name;
    const char* source;
    const char* faults;
};

class PlainTextScan : public ::testing::TestWithParam<ScanCase> {};

} // namespace

TEST_P(PlainTextScan, FindsEveryTextWithoutAFormat)
{
    const QStringList found = faults(QStringLiteral("X.qml"), QString::fromUtf8(GetParam().source));
    EXPECT_EQ(found.join(u'|').toStdString(), GetParam().faults);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainTextScan,
    ::testing::Values(
        ScanCase { "bare", "Item {\n    Text { text: name }\n}\n", "X.qml:2 Text without textFormat" },
        ScanCase { "plain", "Text { text: name; textFormat: Text.PlainText }", "" },
        ScanCase { "childDoesNotInherit", "Text {\n textFormat: Text.PlainText\n Text { text: b }\n}", "X.qml:3 Text without textFormat" },
        ScanCase { "nestedAssignmentIsNotTheItems", "Text {\n text: a\n Item { property int textFormat: 1 }\n Binding { textFormat: 1 }\n}",
                   "X.qml:1 Text without textFormat" },
        ScanCase { "commentsAndStrings", "Item {\n // Text { }\n /* Label { */\n property string s: \"Text { x: 1 }\"\n}", "" },
        ScanCase { "valueOfAProperty", "Dialog {\n title: name\n header: Label {\n text: title\n }\n}", "X.qml:3 Label without textFormat" },
        ScanCase { "dialogWithoutHeader", "Dialog { title: name }", "X.qml:1 Dialog without header" },
        ScanCase { "inlineComponent", "Item {\n component Caption: Text { color: \"red\" }\n Caption { text: a }\n}",
                   "X.qml:2 Text without textFormat" },
        ScanCase { "scriptBlocksAreNotObjects", "Item {\n onClicked: { if (a) { Text = 1 } }\n function f() { return { textFormat: 1 } }\n}", "" },
        ScanCase { "menuItemWithoutContent", "Menu {\n MenuItem { text: name }\n}", "X.qml:2 MenuItem without contentItem" },
        ScanCase { "templatedLabelWithoutFormat", "T.Label { text: name }", "X.qml:1 T.Label without textFormat" },
        ScanCase { "afterAnotherStatement", "Row {\n spacing: 4\n Text { text: a }\n}", "X.qml:3 Text without textFormat" }),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

static void expectPlainText(const QMap<QString, QString>& sources)
{
    QStringList found;
    for (auto it = sources.begin(); it != sources.end(); ++it)
        found << faults(it.key(), it.value());
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// Every text of the window reads its text as plain text: a project name, an Exif model or an
// exchange file never turns into markup, nor into an image fetched from the network.
TEST(PlainTextModule, EveryTextAndLabelledControlShowsPlainText)
{
    const QMap<QString, QString> sources = QmlSourceScan::moduleSources();
    ASSERT_TRUE(sources.contains(QStringLiteral("Main.qml"))) << sources.keys().join(u' ').toStdString();
    expectPlainText(sources);
}

// The test pages are copied from as often as the module: they keep the same habit.
TEST(PlainTextModule, EveryTestPageShowsPlainText)
{
    const QMap<QString, QString> sources = QmlSourceScan::sourcesBelow(QStringLiteral(CORVANE_UI_TEST_QML_DIR));
    ASSERT_TRUE(sources.contains(QStringLiteral("VisualGallery.qml"))) << sources.keys().join(u' ').toStdString();
    expectPlainText(sources);
}
