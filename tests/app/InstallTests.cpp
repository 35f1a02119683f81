// Installs the built program as a packager would (a prefix of its own, into a staging folder)
// and runs what was installed, away from the source and build folders.

#include "support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <algorithm>

#if !defined(CORVANE_BUILD_DIR) || !defined(CORVANE_SOURCE_DIR) || !defined(CORVANE_CMAKE) || !defined(CORVANE_CPACK) \
    || !defined(CORVANE_BINARY) || !defined(CORVANE_HARDENED)
#error "the build and source folders, the cmake and cpack programs, the program and its hardening must be named"
#endif

namespace {

// Passed to `cmake --install` as the prefix. With DESTDIR set, files land under the staging folder
// followed by this path, and nothing is written to /opt itself.
const QString kPrefix = QStringLiteral("/opt/corvane-test");
// Expected as the desktop entry's Icon value. It matches the base name of the icon files in
// kShipped.
const QString kAppId = QStringLiteral("com.corvane.Corvane");

// `status` stays -1 unless the process exits normally within the time limit. It is also -1 for a
// crash or for a program that could not start.
struct Result {
    int status = -1;
    QString out;
    QString err;
};

// Runs one program with a five-minute limit. On timeout it kills the process, waits for it, and
// returns the default Result, with status -1 and empty output.
Result run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        const QString& workingDirectory = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash maps to -1 as well. Tests below read -1 from readelf as "not installed".
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Copies files only, recreating their relative folders under `to`. Empty folders are not copied.
// Returns false at the first folder that cannot be made or file that cannot be copied. QFile::copy
// does not overwrite a file that already exists.
bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

// The files the program needs on a desktop, relative to the prefix.
const QStringList kShipped = {
    QStringLiteral("bin/corvane"),
    QStringLiteral("share/applications/com.corvane.Corvane.desktop"),
    QStringLiteral("share/metainfo/com.corvane.Corvane.metainfo.xml"),
    QStringLiteral("share/icons/hicolor/scalable/apps/com.corvane.Corvane.svg"),
    QStringLiteral("share/icons/hicolor/48x48/apps/com.corvane.Corvane.png"),
    QStringLiteral("share/icons/hicolor/128x128/apps/com.corvane.Corvane.png"),
    QStringLiteral("share/icons/hicolor/256x256/apps/com.corvane.Corvane.png"),
    QStringLiteral("share/doc/corvane/copyright"),
    QStringLiteral("share/doc/corvane/changelog.gz"),
    QStringLiteral("share/man/man1/corvane.1.gz"),
};

// The install and the package are made once and shared by every test of the suite through the
// static members below.
class Installed : public ::testing::Test {
protected:
    // Runs `cmake --install` once for the whole suite. A failure is recorded, not asserted, so
    // each test can print `installOutput` when it asserts `installed`.
    static void SetUpTestSuite()
    {
        staging = new TempDir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESTDIR"), staging->path());
        const Result install = run(QStringLiteral(CORVANE_CMAKE), { QStringLiteral("--install"), QStringLiteral(CORVANE_BUILD_DIR),
                                                                  QStringLiteral("--prefix"), kPrefix }, environment);
        installOutput = install.out + install.err;
        installed = install.status == 0;
    }
    // Deletes both temporary folders and resets the pointers. `packFolder` may still be null if no
    // test built the package.
    static void TearDownTestSuite()
    {
        delete staging;
        staging = nullptr;
        delete packFolder;
        packFolder = nullptr;
    }

    // The installed tree inside the staging folder, e.g. "<staging>/opt/corvane-test".
    static QString root() { return staging->path() + kPrefix; }

    // The package as `cpack -G DEB` makes it, once per test program; empty when it failed.
    static QString packageToolsMissing()
    {
        // Returns a reason naming the Debian packages to install if either tool is missing, or an
        // empty string when both are found. Callers skip with that reason.
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
            return QStringLiteral("dpkg-deb or dpkg-shlibdeps is missing (Debian packages dpkg, dpkg-dev)");
        return {};
    }

    static QString buildPackage()
    {
        // Builds at most once per test program. `packFolder` is created before cpack runs, so a
        // failed build is not retried, and later calls return the same empty `package`.
        if (!packFolder) {
            packFolder = new TempDir;
            const Result pack = run(QStringLiteral(CORVANE_CPACK), { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                                                  QStringLiteral(CORVANE_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                                                                  packFolder->path() });
            packOutput = pack.out + pack.err;
            const QStringList debs = QDir(packFolder->path()).entryList({ QStringLiteral("*.deb") }, QDir::Files);
            // Exactly one .deb must come out. With none or several, `package` stays empty and
            // callers fail, printing `packOutput`.
            if (pack.status == 0 && debs.size() == 1)
                package = packFolder->filePath(debs.first());
        }
        return package;
    }

    // These are inline statics, so they are shared by every test of Installed and live for the
    // whole suite.
    static inline TempDir* staging = nullptr;
    static inline bool installed = false;
    static inline QString installOutput;
    static inline TempDir* packFolder = nullptr;
    static inline QString package;
    static inline QString packOutput;
};

} // namespace

TEST_F(Installed, ThePrefixHoldsTheProgramItsEntryIconsAndDescription)
{
    ASSERT_TRUE(installed) << installOutput.toStdString();
    // Each kShipped path must be a regular file under the staged prefix.
    for (const QString& file : kShipped)
        EXPECT_TRUE(QFileInfo(root() + u'/' + file).isFile()) << file.toStdString();
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/bin/corvane")).isExecutable());

    // The entry starts the installed program by name and shows the installed icon.
    QSettings entry(root() + QStringLiteral("/share/applications/com.corvane.Corvane.desktop"), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    // `section(u' ', 0, 0)` keeps the text before the first space: an Exec of "corvane X" gives
    // "corvane". A bare name, not an absolute staging path, lets the launcher find the program on
    // PATH.
    EXPECT_EQ(entry.value(QStringLiteral("Exec")).toString().section(u' ', 0, 0), QStringLiteral("corvane"));
    // The Icon value must be the app id, the name the installed icons carry.
    EXPECT_EQ(entry.value(QStringLiteral("Icon")).toString(), kAppId);
}

TEST_F(Installed, TheShippedDescriptionsPassTheirValidators)
{
    ASSERT_TRUE(installed) << installOutput.toStdString();
    const QString desktopValidator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    const QString appstream = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    // Both validators are needed. The test skips when either is absent.
    if (desktopValidator.isEmpty() || appstream.isEmpty())
        GTEST_SKIP() << "desktop-file-validate or appstreamcli is missing (Debian packages desktop-file-utils, appstream)";
    const Result desktop = run(desktopValidator, { root() + QStringLiteral("/share/applications/com.corvane.Corvane.desktop") });
    EXPECT_EQ(desktop.status, 0) << desktop.out.toStdString() << desktop.err.toStdString();
    // Any output at all fails the test, even with a zero exit status.
    EXPECT_EQ(desktop.out + desktop.err, QString()) << "hints or warnings";
    // `--no-net` keeps the validation from fetching anything, and `--explain` adds detail to any
    // report. Only the exit status is checked.
    const Result metainfo = run(appstream, { QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--explain"),
                                          root() + QStringLiteral("/share/metainfo/com.corvane.Corvane.metainfo.xml") });
    EXPECT_EQ(metainfo.status, 0) << metainfo.out.toStdString() << metainfo.err.toStdString();
}

// Corvane is free software under the GPL, version 3 or later: the licence text stands in the
// tree, the package's copyright file names it for every file of Corvane's own, and the
// software-centre description says so.
TEST_F(Installed, TheLicenceIsTheGplVersionThreeOrLater)
{
    ASSERT_TRUE(installed) << installOutput.toStdString();
    QFile copying(QStringLiteral(CORVANE_SOURCE_DIR "/COPYING"));
    ASSERT_TRUE(copying.open(QIODevice::ReadOnly));
    const QByteArray text = copying.readAll();
    // Checks that COPYING carries the licence's title and version line.
    EXPECT_TRUE(text.contains("GNU GENERAL PUBLIC LICENSE") && text.contains("Version 3, 29 June 2007"));
    QFile common(QStringLiteral("/usr/share/common-licenses/GPL-3"));
    // The byte-for-byte comparison runs only where the system copy of GPL-3 exists. Otherwise only
    // the markers above are checked.
    if (common.open(QIODevice::ReadOnly)) {
        EXPECT_EQ(text, common.readAll()) << "COPYING is not the GPL-3 text";
    }

    QFile copyright(root() + QStringLiteral("/share/doc/corvane/copyright"));
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
    const QString dep5 = QString::fromUtf8(copyright.readAll());
    // The catch-all "Files: *" paragraph must give the project's own files GPL-3+, on consecutive
    // lines exactly as written.
    EXPECT_TRUE(dep5.contains(QStringLiteral("Files: *\nCopyright: 2026 Corvane maintainers\nLicense: GPL-3+\n"))) << dep5.toStdString();
    EXPECT_TRUE(dep5.contains(QStringLiteral("\nLicense: GPL-3+\n This program is free software"))) << dep5.toStdString();
    // The word is matched without regard to case.
    EXPECT_FALSE(dep5.contains(QStringLiteral("proprietary"), Qt::CaseInsensitive)) << dep5.toStdString();
    // Every licence a file is given is written out in the file: none points elsewhere for its terms.
    QSet<QString> given;
    QSet<QString> written;
    for (const QString& paragraph : dep5.split(QStringLiteral("\n\n"))) {
        const QStringList lines = paragraph.split(u'\n');
        const auto license = std::find_if(lines.begin(), lines.end(), [](const QString& line) { return line.startsWith(QStringLiteral("License: ")); });
        if (license == lines.end())
            continue;
        // `mid(9)` drops the nine characters of "License: ".
        const QString name = license->mid(9).trimmed();
        if (paragraph.startsWith(QStringLiteral("Files:")))
            given << name;
        else if (paragraph.startsWith(QStringLiteral("License:")) && lines.size() > 1)
            written << name;
    }
    // Without at least one given licence, the loop below would pass with nothing checked.
    EXPECT_FALSE(given.isEmpty());
    for (const QString& name : std::as_const(given))
        EXPECT_TRUE(written.contains(name)) << name.toStdString() << " has no text in the copyright file";
    // The sample card's photos and the JPEG seeds were drawn for Corvane, and their Exif says so.
    EXPECT_TRUE(dep5.contains(QStringLiteral("Files: examples/sample-card/DCIM/100CORVN/*.jpg\n fuzz/corpus/capture_metadata/*-jpg\n"
                                             "Copyright: 2026 Corvane maintainers\nLicense: GPL-3+\n")))
        << dep5.toStdString();
    // Both folders are read from the source tree, not from the install.
    const QDir card(QStringLiteral(CORVANE_SOURCE_DIR "/examples/sample-card/DCIM/100CORVN"));
    const QDir corpus(QStringLiteral(CORVANE_SOURCE_DIR "/fuzz/corpus/capture_metadata"));
    const QStringList photos = card.entryList({ QStringLiteral("*.jpg") }, QDir::Files);
    const QStringList seeds = corpus.entryList({ QStringLiteral("*-jpg") }, QDir::Files);
    // Exact counts: adding or removing a sample photo or seed makes this fail.
    EXPECT_EQ(photos.size(), 4);
    EXPECT_EQ(seeds.size(), 3);
    QStringList own;
    for (const QString& photo : photos)
        own << card.filePath(photo);
    for (const QString& seed : seeds)
        own << corpus.filePath(seed);
    // The notice is looked for in each file's raw bytes, where its Exif text sits.
    for (const QString& file : std::as_const(own))
        EXPECT_TRUE(readAll(file).contains("Corvane maintainers, GPL-3.0-or-later")) << file.toStdString();
    // The tests' FUSE folder, adapted from fusepy's loopback example, keeps that example's notice.
    EXPECT_TRUE(dep5.contains(QStringLiteral("Files: tests/support/passthrough_fs.py\n"))) << dep5.toStdString();
    // The adapted FUSE script must keep the original permission notice text.
    EXPECT_TRUE(readAll(QStringLiteral(CORVANE_SOURCE_DIR "/tests/support/passthrough_fs.py"))
                    .contains("# Permission to use, copy, modify, and distribute this software for any"));

    // The software-centre description must state the project's licence and the licence of the
    // metadata itself.
    QFile metainfo(root() + QStringLiteral("/share/metainfo/com.corvane.Corvane.metainfo.xml"));
    ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
    const QByteArray description = metainfo.readAll();
    EXPECT_TRUE(description.contains("<project_license>GPL-3.0-or-later</project_license>")) << description.toStdString();
    EXPECT_TRUE(description.contains("<metadata_license>CC0-1.0</metadata_license>")) << description.toStdString();
}

// The installed program imports a card from a folder of its own, with nothing of the source or
// build folders on its way, and its window loads (the QML module is part of the program).
TEST_F(Installed, TheInstalledProgramImportsAndOpensItsWindowFromAnyFolder)
{
    // `readelf -d` lists the dynamic section, including any run path. A build or source path there
    // would tie the installed program to those folders. If readelf does not run, this check is
    // skipped.
    ASSERT_TRUE(installed) << installOutput.toStdString();
    const QString binary = root() + QStringLiteral("/bin/corvane");
    const Result dynamic = run(QStringLiteral("readelf"), { QStringLiteral("-d"), binary });
    if (dynamic.status == 0) {
        EXPECT_FALSE(dynamic.out.contains(QStringLiteral(CORVANE_BUILD_DIR))) << dynamic.out.toStdString();
        EXPECT_FALSE(dynamic.out.contains(QStringLiteral(CORVANE_SOURCE_DIR))) << dynamic.out.toStdString();
    }

    TempDir home;
    const QString card = home.mkdir(QStringLiteral("card"));
    // The sample card is copied into the temporary home, so the import reads nothing from the
    // source tree.
    ASSERT_TRUE(copyTree(QStringLiteral(CORVANE_SOURCE_DIR "/examples/sample-card"), card));
    const QString elsewhere = home.mkdir(QStringLiteral("elsewhere"));
    // Starts from an empty environment: only the variables inserted below reach the program, so
    // nothing from the test's own environment points it at the build.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), home.path());
    // A sanitizer build keeps its settings.
    for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" })
        if (qEnvironmentVariableIsSet(name))
            environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    // A runtime folder of its own. The next line makes it owner-only, as Qt expects of
    // XDG_RUNTIME_DIR.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.mkdir(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // "archive" is relative and is resolved against the working folder `elsewhere`.
    const Result ingest = run(binary, { QStringLiteral("--ingest"), card, QStringLiteral("--project"), QStringLiteral("Sample"),
                                     QStringLiteral("--into"), QStringLiteral("archive") },
                           environment, elsewhere);
    EXPECT_EQ(ingest.status, 0) << ingest.out.toStdString() << ingest.err.toStdString();
    EXPECT_TRUE(ingest.out.contains(QStringLiteral("Finished: 6 copied, 0 duplicates, 0 errors"))) << ingest.out.toStdString();
    // The history database must have been created under the temporary data home.
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("data/Corvane/corvane.sqlite"))));
    int archived = 0;
    // Counts every file below elsewhere/archive, in all subfolders. It must match the six reported
    // as copied.
    for (QDirIterator it(elsewhere + QStringLiteral("/archive"), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++archived;
    EXPECT_EQ(archived, 6);

    // The offscreen platform lets the window load without a display. The screenshot must come out
    // as a file that is not empty.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString png = home.filePath(QStringLiteral("window.png"));
    const Result window = run(binary, { QStringLiteral("--screenshot"), png, QStringLiteral("--screenshot-after"), QStringLiteral("0") },
                           environment, elsewhere);
    EXPECT_EQ(window.status, 0) << window.err.toStdString();
    EXPECT_TRUE(QFileInfo(png).size() > 0);
}

// The Debian package carries the same files under /usr and names what the program loads at run
// time besides its libraries.
TEST_F(Installed, TheDebianPackageCarriesTheFilesAndItsDependencies)
{
    // Skips, with the reason, when the Debian package tools are missing.
    if (const QString missing = packageToolsMissing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    // The first test to call this builds the package. Later calls reuse the result, even an empty
    // one.
    const QString deb = buildPackage();
    ASSERT_FALSE(deb.isEmpty()) << packOutput.toStdString();

    // `dpkg-deb -c` lists the archive's contents with paths starting with "./".
    const Result contents = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-c"), deb });
    ASSERT_EQ(contents.status, 0) << contents.err.toStdString();
    // The trailing newline ties the match to the end of the path, so "./usr/bin/corvane\n" is not
    // met by a longer name that starts the same way.
    for (const QString& file : kShipped)
        EXPECT_TRUE(contents.out.contains(QStringLiteral("./usr/") + file + u'\n')) << file.toStdString() << contents.out.toStdString();

    // `-f deb Depends` prints only the Depends field. Each name below is a substring match, so a
    // name with a suffix also counts.
    const Result depends = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-f"), deb, QStringLiteral("Depends") });
    ASSERT_EQ(depends.status, 0) << depends.err.toStdString();
    for (const QString& package : { QStringLiteral("libqt6quick6"), QStringLiteral("libexiv2"), QStringLiteral("libmount1"),
                                    QStringLiteral("qml6-module-qtquick-controls"), QStringLiteral("qml6-module-qtquick-shapes"),
                                    QStringLiteral("fonts-material-design-icons-iconfont"), QStringLiteral("libavformat") })
        EXPECT_TRUE(depends.out.contains(package)) << package.toStdString() << " missing from " << depends.out.toStdString();

    // The program is stripped of what nothing reads: its symbols and the compilers' notes.
    const TempDir unpacked;
    // The package is unpacked into a temporary folder so its own copy of the binary can be
    // inspected.
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), deb, unpacked.path() }).status, 0);
    const Result sections = run(QStringLiteral("readelf"), { QStringLiteral("-W"), QStringLiteral("-S"), unpacked.filePath(QStringLiteral("usr/bin/corvane")) });
    // -1 means readelf did not run to a normal exit, and the section check is skipped.
    if (sections.status != -1) {
        ASSERT_EQ(sections.status, 0) << sections.err.toStdString();
        // The spaces around each name keep, for example, ".symtab" from matching inside a longer
        // section name in the `-W` table.
        for (const QString& section : { QStringLiteral(".comment"), QStringLiteral(".symtab"), QStringLiteral(".debug_info") })
            EXPECT_FALSE(sections.out.contains(u' ' + section + u' ')) << section.toStdString() << '\n' << sections.out.toStdString();
    }
}

// What a Debian maintainer checks first: lintian finds no error in the package (the copyright,
// the changelog, the manual page, the hardening), and warns of no missing manual page.
TEST_F(Installed, TheDebianPackagePassesLintian)
{
    // Skips when lintian is missing, when the build is not hardened, or when the package tools are
    // missing, in that order.
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty())
        GTEST_SKIP() << "lintian is not installed (Debian package lintian)";
    if (!CORVANE_HARDENED)
        GTEST_SKIP() << "packages are made from optimised builds; this one (Debug, sanitizers or fuzzing) is not one";
    if (const QString missing = packageToolsMissing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QString deb = buildPackage();
    ASSERT_FALSE(deb.isEmpty()) << packOutput.toStdString();
    // `--fail-on error` makes the exit status non-zero only for errors. A display limit of 0 keeps
    // repeated tags from being cut short.
    const Result check = run(lintian, { QStringLiteral("--fail-on"), QStringLiteral("error"), QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb });
    const QString report = check.out + check.err;
    EXPECT_EQ(check.status, 0) << report.toStdString();
    // Errors are also looked for in the text, besides the exit status.
    EXPECT_FALSE(report.contains(QStringLiteral("E: "))) << report.toStdString();
    // "hardening-no-" is a prefix, so it catches every tag that starts with it, whatever its
    // severity.
    for (const QString& tag : { QStringLiteral("no-manual-page"), QStringLiteral("no-copyright-file"), QStringLiteral("no-changelog"),
                                QStringLiteral("hardening-no-")})
        EXPECT_FALSE(report.contains(tag)) << tag.toStdString() << '\n' << report.toStdString();
}

// The manual page keeps up with the program: every option that --help names is in it.
TEST(ManualPage, NamesEveryOptionOfTheHelp)
{
    // Runs the build's own binary, not the installed one, so this test needs no install.
    const Result help = run(QStringLiteral(CORVANE_BINARY), { QStringLiteral("--help") });
    ASSERT_EQ(help.status, 0) << help.err.toStdString();
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/data/corvane.1"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // In roff a dash is written \-.
    const QString page = QString::fromUtf8(file.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QStringList options;
    // An option is one or two dashes and a lowercase letter, not preceded by a word character or a
    // dash. In "--ingest" the match starts at the first dash, and "-ingest" is not matched again
    // from the second dash.
    const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*"));
    for (auto it = option.globalMatch(help.out); it.hasNext();)
        options << it.next().captured();
    ASSERT_FALSE(options.isEmpty()) << help.out.toStdString();
    // `%1` is filled with the escaped option name. The lookarounds reject a longer option that
    // contains it, so "--into" is not found inside "--into-x".
    const QRegularExpression word(QStringLiteral("(?<![\\w-])(%1)(?![\\w-])"));
    for (const QString& name : std::as_const(options))
        EXPECT_TRUE(page.contains(QRegularExpression(word.pattern().arg(QRegularExpression::escape(name)))))
            << name.toStdString() << " is in --help but not in the manual page";
    // The page must also have these five sections.
    for (const QString& section : { QStringLiteral(".SH SYNOPSIS"), QStringLiteral(".SH OPTIONS"), QStringLiteral(".SH EXIT STATUS"),
                                    QStringLiteral(".SH ENVIRONMENT"), QStringLiteral(".SH FILES") })
        EXPECT_TRUE(page.contains(section)) << section.toStdString();
}

// The optimised program carries Debian's hardening: fortified calls, a stack protector, a
// position-independent executable, and relocations made read-only at start (full RELRO).
TEST(Hardening, TheProgramIsBuiltWithDebiansHardeningFlags)
{
    if (!CORVANE_HARDENED)
        GTEST_SKIP() << "this build (Debug, sanitizers or fuzzing) is not hardened";
    const Result elf = run(QStringLiteral("readelf"), { QStringLiteral("-W"), QStringLiteral("-h"), QStringLiteral("-l"), QStringLiteral("-d"),
                                                      QStringLiteral("--dyn-syms"), QStringLiteral(CORVANE_BINARY) });
    // -1 here is taken to mean readelf is not installed.
    if (elf.status == -1)
        GTEST_SKIP() << "readelf is not installed (Debian package binutils)";
    // The program's file header, program headers, dynamic section and dynamic symbols are all read
    // by one readelf call.
    ASSERT_EQ(elf.status, 0) << elf.err.toStdString();
    // `has` tests the combined readelf output against one regular expression.
    const auto has = [&](const QString& pattern) { return elf.out.contains(QRegularExpression(pattern)); };
    struct Check {
        const char* what;
        bool present;
    };
    const Check checks[] = {
        { "fortify (a __*_chk function)", has(QStringLiteral(R"(\b__(?!stack_)\w+_chk\b)")) },
        { "stack protector (__stack_chk_fail)", has(QStringLiteral(R"(\b__stack_chk_fail\b)")) },
        { "PIE (type DYN, flag PIE)", has(QStringLiteral(R"(Type:\s+DYN\b)")) && has(QStringLiteral(R"(\(FLAGS_1\).*\bPIE\b)")) },
        { "RELRO (GNU_RELRO segment)", has(QStringLiteral(R"(\bGNU_RELRO\b)")) },
        { "bind now (BIND_NOW or NOW flag)", has(QStringLiteral(R"(\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b)")) },
    };
    // Each missing protection gets its own failure with its description.
    for (const Check& check : checks)
        EXPECT_TRUE(check.present) << "missing: " << check.what;
}

// scripts/install-deps decides what to install from dpkg's database: here one of the test's own
// (dpkg-query reads DPKG_ADMINDIR), with stand-ins for apt-get, sudo and id that only note how
// they were called, so that no package is touched.
namespace {

// How a normal user's sudo answers: it lets the user in without asking, it would ask for a
// password (and the script has no terminal to type it in), or there is no sudo at all.
enum class Sudo { works, needsPassword, absent };

// One scenario: which listed packages dpkg's database lacks, what else it holds, whether the user
// is root, how apt and sudo behave, and the packages the one install call must name, in order.
struct DepsCase {
    const char* what;
    QStringList absent; // listed packages left out of the database
    QString extra; // further database entries
    // `USER_ID` below is 0 when this is true, or 1000 otherwise.
    bool root = true;
    // Makes the stub apt-get fail any install with status 100 and a removal error.
    bool aptRefuses = false;
    QStringList installed; // what apt is asked for; empty: apt is not run at all
    Sudo sudo = Sudo::works;
};

// The status of a package that is really installed. An entry with any other status, such as a
// removed package whose configuration files stayed, counts as absent.
const QString kInstalledStatus = QStringLiteral("install ok installed");

// Builds one dpkg status paragraph ending in a blank line, so entries can be concatenated into a
// status file. `provides` adds a Provides line only when it is given.
QString statusEntry(const QString& package, const QString& status = kInstalledStatus, const QString& provides = {})
{
    QString entry = QStringLiteral("Package: %1\nStatus: %2\nMaintainer: Test <test@corvane.invalid>\nArchitecture: all\nVersion: 1.0\n")
                        .arg(package, status);
    if (!provides.isEmpty())
        entry += QStringLiteral("Provides: %1\n").arg(provides);
    return entry + QStringLiteral("Description: test entry\n\n");
}

// Reads the script's `packages=(...)` array and splits it on any whitespace, newlines included. An
// unreadable script yields an empty list.
QStringList scriptPackages(const QString& script)
{
    QFile file(script);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The array must start on a line of its own, and it ends at the first ")".
    const QRegularExpression list(QStringLiteral(R"(\npackages=\(([^)]*)\))"));
    return list.match(QString::fromUtf8(file.readAll())).captured(1).split(QRegularExpression(QStringLiteral(R"(\s+)")), Qt::SkipEmptyParts);
}

} // namespace

// Each case gets its own dpkg database, call log and stub tools in a fresh temporary folder.
TEST(InstallDeps, AsksAptOnlyForWhatNoInstalledPackageProvidesAndNeverToRemoveOne)
{
    const QString script = QStringLiteral(CORVANE_SOURCE_DIR "/scripts/install-deps");
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("dpkg-query")).isEmpty())
        GTEST_SKIP() << "bash or dpkg-query is missing (not a Debian system)";
    const QStringList packages = scriptPackages(script);
    // The cases below leave out or replace fuse and python3-fusepy, so both must be in the
    // script's list.
    ASSERT_TRUE(packages.contains(QStringLiteral("fuse")) && packages.contains(QStringLiteral("python3-fusepy"))) << packages.join(u' ').toStdString();

    // The status of a removed package whose configuration files stayed.
    const QString removedConfig = QStringLiteral("deinstall ok config-files");
    // Cases use aggregate initialisation in field order. Cases that give no `sudo` get
    // Sudo::works.
    const DepsCase cases[] = {
        // Debian's fuse3 provides fuse and breaks the real one: a desktop with fuse3 has FUSE.
        { "fuse3 stands in for fuse", { QStringLiteral("fuse") },
          statusEntry(QStringLiteral("fuse3"), kInstalledStatus, QStringLiteral("fuse (= 3.14.0-4)")), false, false, {} },
        { "pkgconf stands in for pkg-config", { QStringLiteral("pkg-config") },
          statusEntry(QStringLiteral("pkgconf"), kInstalledStatus, QStringLiteral("pkg-config (= 1.8.1-1)")), false, false, {} },
        { "everything is there", {}, {}, false, false, {} },
        { "a removed package whose configuration stayed is missing", { QStringLiteral("fuse"), QStringLiteral("python3-fusepy") },
          statusEntry(QStringLiteral("fuse"), removedConfig), false, false, { QStringLiteral("python3-fusepy"), QStringLiteral("fuse") } },
        { "a removed provider provides nothing", { QStringLiteral("fuse") },
          statusEntry(QStringLiteral("fuse3"), removedConfig, QStringLiteral("fuse (= 3.14.0-4)")), true, false, { QStringLiteral("fuse") } },
        { "apt refuses to remove a package", { QStringLiteral("xdotool") }, {}, true, true, { QStringLiteral("xdotool") } },
        // A normal user whom sudo cannot serve is told what to run and who can run it.
        { "a user without sudo", { QStringLiteral("xdotool") }, {}, false, false, {}, Sudo::absent },
        { "a user whose sudo needs a password and no terminal", { QStringLiteral("xdotool") }, {}, false, false, {}, Sudo::needsPassword },
    };
    for (const DepsCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir home;
        QString status;
        // The database lists every package of the script except the case's absent ones, followed
        // by the case's extra entries.
        for (const QString& package : packages)
            if (!c.absent.contains(package))
                status += statusEntry(package);
        // Written as dpkg/status in the temporary folder that DPKG_ADMINDIR points to below.
        home.write(QStringLiteral("dpkg/status"), (status + c.extra).toUtf8());
        // An empty updates folder, as dpkg's own admin folder has one.
        home.mkdir(QStringLiteral("dpkg/updates"));
        const QString log = home.filePath(QStringLiteral("calls"));
        // Writes a shell script into the temporary bin folder and makes it executable by its owner
        // only.
        const auto tool = [&](const char* name, const QByteArray& body) {
            const QString path = home.write(QStringLiteral("bin/") + QLatin1String(name), "#!/bin/sh\n" + body);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        };
        // The stub apt-get records every call in the CALLS log. When REFUSE is set, an install
        // call exits with 100 and apt's removal error.
        tool("apt-get", "echo \"apt-get $*\" >>\"$CALLS\"\n"
                        "case \" $* \" in *' install '*) if [ -n \"$REFUSE\" ]; then\n"
                        "  echo 'E: Packages need to be removed but remove is disabled.' >&2; exit 100; fi;; esac\n");
        // Asked first without a prompt (-n), whether it would let the user in.
        if (c.sudo != Sudo::absent)
            tool("sudo", "if [ \"$1\" = -n ]; then shift; [ -z \"$NEEDS_PASSWORD\" ] || { echo 'sudo: a password is required' >&2; exit 1; }; exec \"$@\"; fi\n"
                         "echo sudo >>\"$CALLS\"\nexec \"$@\"\n");
        // Whatever it is asked, the stub id prints USER_ID.
        tool("id", "echo \"$USER_ID\"\n");

        QProcessEnvironment environment;
        // With no sudo, PATH holds only the temporary bin folder, with links to four tools, so the
        // machine's own sudo cannot be found.
        if (c.sudo == Sudo::absent) {
            // Only the tools the script needs before it looks for sudo: the machine's own may be there.
            for (const char* name : { "dpkg-query", "awk", "dirname", "basename" })
                QFile::link(QStandardPaths::findExecutable(QLatin1String(name)), home.filePath(QStringLiteral("bin/") + QLatin1String(name)));
            environment.insert(QStringLiteral("PATH"), home.filePath(QStringLiteral("bin")));
        } else {
            // The stubs come first on PATH, ahead of the system folders.
            environment.insert(QStringLiteral("PATH"), home.filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin"));
        }
        if (c.sudo == Sudo::needsPassword)
            environment.insert(QStringLiteral("NEEDS_PASSWORD"), QStringLiteral("1"));
        // dpkg-query reads the test's status file from here instead of the system's.
        environment.insert(QStringLiteral("DPKG_ADMINDIR"), home.filePath(QStringLiteral("dpkg")));
        environment.insert(QStringLiteral("CALLS"), log);
        environment.insert(QStringLiteral("USER_ID"), c.root ? QStringLiteral("0") : QStringLiteral("1000"));
        if (c.aptRefuses)
            environment.insert(QStringLiteral("REFUSE"), QStringLiteral("1"));
        // Runs the script under bash with only this environment.
        const Result result = run(bash, { script }, environment);

        // One entry per logged call. An empty or missing log gives an empty list.
        const QStringList calls = QString::fromUtf8(readAll(log)).split(u'\n', Qt::SkipEmptyParts);
        // When sudo cannot serve the user, the script must end with status 1 without calling apt
        // or sudo. It must name the missing package and point to root or an administrator, without
        // printing a shell or sudo error.
        if (c.sudo != Sudo::works) {
            // Nothing is installed; the user reads what is missing, what to run and who can run it.
            EXPECT_EQ(result.status, 1) << result.err.toStdString();
            EXPECT_TRUE(calls.isEmpty()) << calls.join(u'\n').toStdString();
            EXPECT_TRUE(result.err.contains(QStringLiteral("not installed: xdotool"))) << result.err.toStdString();
            EXPECT_TRUE(result.err.contains(QStringLiteral("run ") + script + QStringLiteral(" as root")))
                << result.err.toStdString();
            EXPECT_TRUE(result.err.contains(QStringLiteral("ask an administrator"))) << result.err.toStdString();
            EXPECT_FALSE(result.err.contains(QStringLiteral("command not found")) || result.err.contains(QStringLiteral("sudo:")))
                << result.err.toStdString();
            continue;
        }
        // Nothing missing means status 0 and no logged call at all.
        if (c.installed.isEmpty()) {
            EXPECT_EQ(result.status, 0) << result.err.toStdString();
            EXPECT_TRUE(calls.isEmpty()) << "nothing is missing, yet these were called:\n" << calls.join(u'\n').toStdString();
            continue;
        }
        // A normal user's sudo is logged only for calls without -n: two of them here, and none for
        // root.
        EXPECT_EQ(calls.count(QStringLiteral("sudo")), c.root ? 0 : 2) << calls.join(u'\n').toStdString();
        // The first logged call that contains " install " is the install request.
        const auto install = std::find_if(calls.begin(), calls.end(), [](const QString& call) { return call.contains(QStringLiteral(" install ")); });
        ASSERT_NE(install, calls.end()) << calls.join(u'\n').toStdString();
        const QStringList words = install->split(u' ');
        // The install must forbid apt to remove any package.
        EXPECT_TRUE(words.contains(QStringLiteral("--no-remove"))) << install->toStdString();
        QStringList named;
        // The words after "install" that are not options are the packages asked for, compared with
        // the expected list in order, e.g. python3-fusepy then fuse.
        for (const QString& word : words.mid(words.indexOf(QStringLiteral("install")) + 1))
            if (!word.startsWith(u'-'))
                named << word;
        EXPECT_EQ(named, c.installed) << install->toStdString();
        // When apt refuses, the script must fail and say that nothing was removed.
        if (c.aptRefuses) {
            EXPECT_NE(result.status, 0);
            EXPECT_TRUE(result.err.contains(QStringLiteral("nothing was removed"))) << result.err.toStdString();
        } else {
            EXPECT_EQ(result.status, 0) << result.err.toStdString();
        }
    }
}
