/*
 * Checks how PathTemplateBuilder turns a folder template, a file's context and an ordered list of
 * token corrections into a relative path, and how destinationURL joins that path to a root. Each
 * table case copies one sample photo context and changes only the fields it tests, so every
 * expected path can be read off that sample. The cases cover date and camera tokens, missing or
 * blank values, corrections, user inputs and hostile text. Separate tests cover how inputs are
 * found and listed, the preview and the token table.
 */
#include "MediaFixtures.h"
#include "services/planning/PathTemplateBuilder.h"

#include <gtest/gtest.h>

using MediaFixtures::localMoment;

namespace {

// The context every case starts from. Date tokens read 2024, 03, 07, 14 and 05 from this moment.
// No lens is set, so {LENS} renders Unknown unless a case supplies one.
PathTemplateContext sampleContext()
{
    PathTemplateContext context;
    context.fileName = QStringLiteral("IMG_0042.CR3");
    context.captureDate = localMoment(2024, 3, 7, 14, 5, 9);
    context.kind = FileKind::photo;
    context.projectName = QStringLiteral("Wedding");
    context.cameraMake = QStringLiteral("Canon");
    context.cameraModel = QStringLiteral("Canon EOS R5");
    context.deviceName = QStringLiteral("EOS_DIGITAL");
    return context;
}

// Each correction gets a fresh id; the cases rely only on its token, find text and replacement.
TokenSubstitution rule(const QString& token, const QString& find, const QString& replacement)
{
    return { QUuid::createUuid(), token, find, replacement };
}

// change edits the copied sample context before rendering. Cases that leave it empty render the
// sample as it is.
struct RenderCase {
    const char* name;
    QString pathTemplate;
    std::function<void(PathTemplateContext&)> change;
    QList<TokenSubstitution> substitutions;
    QString expected;
};

class RenderTable : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTable, RendersTheExpectedRelativePath)
{
    const RenderCase& c = GetParam();
    PathTemplateContext context = sampleContext();
    if (c.change)
        c.change(context);
    EXPECT_EQ(PathTemplateBuilder::render(c.pathTemplate, context, c.substitutions), c.expected) << c.name;
}

// Shared so that all three chained rules in the table target the same token.
const QString model = QStringLiteral("{CAMERA_MODEL}");

// Expected paths end with the file name as an extra level, except when the template already names
// the file with {BASENAME} or {FILENAME}. In the chaining case, "Canon EOS R5" loses "Canon " to
// become "EOS R5", then becomes "R5 body", and the rule with empty find text changes nothing. A
// slash inside a value becomes a space, so "EOS/R5" stays one level. Unknown tokens such as {YEAR}
// vanish, and a level left empty by them is dropped.
INSTANTIATE_TEST_SUITE_P(Templates, RenderTable, ::testing::Values(
    RenderCase { "date and model", "{YYYY}/{MM}/{CAMERA_MODEL}", {}, {}, "2024/03/Canon EOS R5/IMG_0042.CR3" },
    RenderCase { "missing model", "{YYYY}/{MM}/{CAMERA_MODEL}", [](auto& c) { c.cameraModel.reset(); }, {}, "2024/03/Unknown/IMG_0042.CR3" },
    RenderCase { "blank lens and device", "{LENS}/{DEVICE}", [](auto& c) { c.lensModel = " \n"; c.deviceName.reset(); }, {}, "Unknown/Unknown/IMG_0042.CR3" },
    RenderCase { "empty template", "", {}, {}, "IMG_0042.CR3" },
    RenderCase { "date and time", "{DATE}_{HOUR}{MINUTE}", {}, {}, "2024-03-07_1405/IMG_0042.CR3" },
    RenderCase { "short year and day", "{YY}{DD}", {}, {}, "2407/IMG_0042.CR3" },
    RenderCase { "basename names the file", "{BASENAME}_{HOUR}{MINUTE}", {}, {}, "IMG_0042_1405" },
    RenderCase { "filename names the file", "{KIND}/{FILENAME}", {}, {}, "Photos/IMG_0042.CR3" },
    RenderCase { "kind and extension", "{KIND}/{EXT}", [](auto& c) { c.kind = FileKind::video; c.fileName = "clip.mov"; }, {}, "Video/MOV/clip.mov" },
    RenderCase { "no extension", "{EXT}/{BASENAME}", [](auto& c) { c.fileName = "README"; }, {}, "README" },
    RenderCase { "dot file has no extension", "{BASENAME}", [](auto& c) { c.fileName = ".profile"; }, {}, "profile" },
    RenderCase { "unknown token removed", "{YYYY}/{FOO}/{MM}", {}, {}, "2024/03/IMG_0042.CR3" },
    RenderCase { "old token removed", "{YEAR}/{MM}", {}, {}, "03/IMG_0042.CR3" },
    RenderCase { "lower case is text", "{YYYY}/{yyyy}", {}, {}, "2024/{yyyy}/IMG_0042.CR3" },
    RenderCase { "slash in a value stays one level", "{CAMERA_MODEL}", [](auto& c) { c.cameraModel = "EOS/R5"; }, {}, "EOS R5/IMG_0042.CR3" },
    RenderCase { "dots-only project vanishes", "{PROJECT}/{YYYY}", [](auto& c) { c.projectName = "..."; }, {}, "2024/IMG_0042.CR3" },
    RenderCase { "blank project is Unknown", "{PROJECT}", [](auto& c) { c.projectName = "  "; }, {}, "Unknown/IMG_0042.CR3" },
    RenderCase { "correction rewrites Unknown", "{PROJECT}", [](auto& c) { c.projectName = ""; },
                 { rule("{PROJECT}", "Unknown", "Misc") }, "Misc/IMG_0042.CR3" },
    RenderCase { "corrections chain in order", "{CAMERA_MODEL}", {},
                 { rule(model, "Canon ", ""), rule(model, "EOS R5", "R5 body"), rule(model, "", "x") }, "R5 body/IMG_0042.CR3" },
    RenderCase { "correction for another token ignored", "{CAMERA_MODEL}", {},
                 { rule("{LENS}", "Canon", "X") }, "Canon EOS R5/IMG_0042.CR3" },
    RenderCase { "input answered", "{INPUT:Client}/{YYYY}", [](auto& c) { c.inputs["client"] = "Acme"; }, {}, "Acme/2024/IMG_0042.CR3" },
    RenderCase { "input unanswered", "{INPUT:Client}/{YYYY}", {}, {}, "2024/IMG_0042.CR3" },
    RenderCase { "bare input is Value", "{INPUT}/{YYYY}", [](auto& c) { c.inputs["value"] = "Day 1"; }, {}, "Day 1/2024/IMG_0042.CR3" },
    RenderCase { "input X is no request", "{INPUTX}/{YYYY}", {}, {}, "2024/IMG_0042.CR3" },
    RenderCase { "empty levels dropped", "a//b/", {}, {}, "a/b/IMG_0042.CR3" },
    RenderCase { "colon in literal text", "Shoot: {YYYY}", {}, {}, "Shoot 2024/IMG_0042.CR3" },
    // Outside input must never leave the destination.
    RenderCase { "input climbing out", "{INPUT:Client}/{YYYY}", [](auto& c) { c.inputs["client"] = "../../etc"; }, {}, " etc/2024/IMG_0042.CR3" },
    RenderCase { "input of two dots", "{INPUT:Client}", [](auto& c) { c.inputs["client"] = ".."; }, {}, "IMG_0042.CR3" },
    RenderCase { "template climbing out", "../../{YYYY}/./x", {}, {}, "2024/x/IMG_0042.CR3" },
    RenderCase { "absolute template", "/etc/{YYYY}", {}, {}, "etc/2024/IMG_0042.CR3" },
    RenderCase { "model of two dots", "{CAMERA_MODEL}/{YYYY}", [](auto& c) { c.cameraModel = ".."; }, {}, "2024/IMG_0042.CR3" },
    RenderCase { "file name of two dots", "{YYYY}", [](auto& c) { c.fileName = ".."; }, {}, "2024" },
    RenderCase { "correction inserting a slash", "{CAMERA_MAKE}", {}, { rule("{CAMERA_MAKE}", "Canon", "../../root") }, " root/IMG_0042.CR3" }
));

// Every hostile value is put into every field at once. Each rendered path must stay relative, and
// no level may be empty, "." or "..". The values include control, bidirectional and backslash
// forms.
TEST(PathTemplateBuilder, HostileValuesNeverLeaveTheDestination)
{
    const QStringList hostile = { "..", ".", "../..", "/", "/etc/passwd", "a/../../b", "..\\..", " .. ", "\u0000..",
                                  "\u202E..", "\n../x", "~", "./.", "...." };
    const QStringList templates = { "{INPUT:A}/{CAMERA_MODEL}/{FILENAME}", "{PROJECT}/{LENS}", "{DEVICE}/{BASENAME}.{EXT}" };
    for (const QString& value : hostile) {
        for (const QString& pathTemplate : templates) {
            PathTemplateContext context = sampleContext();
            context.fileName = value;
            context.projectName = value;
            context.cameraModel = value;
            context.lensModel = value;
            context.deviceName = value;
            context.inputs["a"] = value;
            const QString path = PathTemplateBuilder::render(pathTemplate, context, {});
            EXPECT_FALSE(path.startsWith(u'/')) << path.toStdString();
            // An empty path has no levels to check, so the loop below would wrongly treat the
            // single empty split as a bad level.
            if (path.isEmpty())
                continue; // only when the file name itself has no safe form; see the next test
            for (const QString& level : path.split(u'/'))
                EXPECT_TRUE(!level.isEmpty() && level != "." && level != "..") << "'" << path.toStdString() << "' from '" << value.toStdString() << "'";
        }
    }
}

// The root and the rendered path are joined with exactly one slash, whether or not the root
// already ends in one. A bare "/" root works the same way.
TEST(PathTemplateBuilder, DestinationURLAppendsTheRenderedPath)
{
    EXPECT_EQ(PathTemplateBuilder::destinationURL("/d/Archive/", "{YYYY}", sampleContext(), {}), "/d/Archive/2024/IMG_0042.CR3");
    EXPECT_EQ(PathTemplateBuilder::destinationURL("/", "{YYYY}", sampleContext(), {}), "/2024/IMG_0042.CR3");
}

TEST(PathTemplateBuilder, DestinationURLNeverNamesTheRootItself)
{
    // A card file named only by a format character has no safe name: render gives nothing, and
    // the root itself would make the free-name search pick a sibling of the destination.
    PathTemplateContext context = sampleContext();
    // U+200E is the left-to-right mark, a format character with no visible form.
    context.fileName = QString(QChar(0x200E));
    EXPECT_EQ(PathTemplateBuilder::render("", context, {}), "");
    // When render gives nothing, destinationURL appends "Unknown" rather than returning the root.
    // When the template yields a level, that level alone is used and no file name follows.
    EXPECT_EQ(PathTemplateBuilder::destinationURL("/d/Archive", "", context, {}), "/d/Archive/Unknown");
    EXPECT_EQ(PathTemplateBuilder::destinationURL("/d/Archive", "{YYYY}", context, {}), "/d/Archive/2024");
}

// Inputs are identified by their trimmed, lower-cased label, so "Client" and " client " count as
// one input, which keeps the label first seen. A bare {INPUT} and an empty {INPUT:} both become
// the single input labelled Value. {INPUTX} is no request.
TEST(PathTemplateBuilder, ListsEachInputOnceInOrder)
{
    const QList<PathTemplateInput> inputs = PathTemplateBuilder::inputs("{INPUT:Client}/{INPUT: client }/{INPUT}/{INPUTX}/{INPUT:}");
    ASSERT_EQ(inputs.size(), 2);
    EXPECT_EQ(inputs[0].label(), "Client");
    EXPECT_EQ(inputs[1].label(), "Value");
    EXPECT_EQ(PathTemplateInput("  ").label(), "Value");
    EXPECT_EQ(PathTemplateInput(" Shoot day\n").id(), "shoot day");
}

// Each match keeps its raw label, start offset and length. "{INPUT: A }" starts at 1 and spans 11
// characters. After the 8 characters of "{INPUTX}", "{INPUT}" starts at 20 and spans 7. The
// unterminated "{INPUT:b" gives no match.
TEST(PathTemplateBuilder, FindsInputMatchesWithRawLabelsAndRanges)
{
    const QList<PathTemplateBuilder::InputMatch> matches = PathTemplateBuilder::inputMatches("x{INPUT: A }{INPUTX}{INPUT}{INPUT:b");
    ASSERT_EQ(matches.size(), 2);
    EXPECT_EQ(matches[0], (PathTemplateBuilder::InputMatch { " A ", 1, 11 }));
    EXPECT_EQ(matches[1], (PathTemplateBuilder::InputMatch { "", 20, 7 }));
}

// "P" fills {PROJECT}. An answer made only of whitespace counts as unanswered, so the label shows
// instead. The lens and make come from a sample the preview builds itself, since sampleContext
// sets no lens.
TEST(PathTemplateBuilder, PreviewShowsLabelsOfUnansweredInputs)
{
    EXPECT_EQ(PathTemplateBuilder::preview("{INPUT:Client}/{CAMERA_MAKE}", "P", {}, {}), "Client/Canon/IMG_0042.CR3");
    EXPECT_EQ(PathTemplateBuilder::preview("{INPUT:Client}/{CAMERA_MAKE}", "P", { { "client", " \t" } }, {}), "Client/Canon/IMG_0042.CR3");
    EXPECT_EQ(PathTemplateBuilder::preview("{INPUT:Client}/{PROJECT}/{LENS}", "P", { { "client", "Acme" } }, {}),
              "Acme/P/RF24-70mm F2.8 L IS USM/IMG_0042.CR3");
}

// Entry 10's description pairs the token's name with an example value from the same sample camera.
TEST(PathTemplateBuilder, TokenTableHasSixteenEntriesInOrder)
{
    const auto& tokens = PathTemplateBuilder::tokens();
    ASSERT_EQ(tokens.size(), 16);
    EXPECT_EQ(tokens.first().token, "{YYYY}");
    EXPECT_EQ(tokens.last().token, "{FILENAME}");
    EXPECT_EQ(tokens[10].description, QString::fromUtf8("Model \xE2\x80\x94 Canon EOS R5"));
}

} // namespace
