// glyfto-actions install | remove: sets up, or takes away, for the user who runs it, what file
// managers read only from the user's own folders: Nautilus scripts, Caja scripts and actions in
// Thunar's uca.xml, to convert and to restore. Each runs the add-on by its name, so any prefix on
// PATH serves. Nothing of the user's own is overwritten: a file that is not ours is left alone, and
// Thunar's shared file gets our actions merged in, through an XML parser, keeping the old file as a
// backup.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <cstdio>
#include <optional>

namespace {

constexpr char kUsage[] = "usage: glyfto-actions install | remove\n"
                          "  install  adds \"Convert to UTF-8 (Glyfto)\" and \"Restore original (Glyfto)\" to the\n"
                          "           context menus of Nautilus and Caja (a script each) and Thunar (an action in\n"
                          "           uca.xml), for the user who runs it\n"
                          "  remove   takes them away again, leaving everything else as it was\n"
                          "Nemo, Dolphin, PCManFM-Qt and Caja's actions come with the installation itself.\n";

// Both script texts below must contain this line start, as isOurScript knows a script by it.
// Changing it would make scripts already installed count as foreign, to be left alone by install
// and remove alike.
const QString kScriptMarker = QStringLiteral("# Written by glyfto-actions");

// One entry of the context menus: a script for Nautilus and Caja, an action in uca.xml for Thunar.
struct MenuAction {
    // Also the script's file name in the Nautilus and Caja folders, so a changed name leaves the
    // script under the old one behind.
    QString name;
    QString script;
    // Must equal the <unique-id> inside thunarAction: parse finds our actions in uca.xml by it,
    // and a mismatch would add them again at each install.
    QString uniqueId;
    QString thunarAction;
};

const MenuAction kActions[] = {
    {QStringLiteral("Convert to UTF-8 (Glyfto)"),
     QStringLiteral("#!/bin/sh\n"
                    "# Written by glyfto-actions: converts the selected files to UTF-8 in place, keeping each\n"
                    "# as FILE-BAK. The file manager passes their names relative to the folder it shows.\n"
                    "exec Glyfto-Addon \"$@\"\n"),
     QStringLiteral("glyfto-convert-to-utf8"),
     QStringLiteral("<action>\n"
                    "\t<icon>glyfto</icon>\n"
                    "\t<name>Convert to UTF-8 (Glyfto)</name>\n"
                    "\t<submenu></submenu>\n"
                    "\t<unique-id>glyfto-convert-to-utf8</unique-id>\n"
                    "\t<command>Glyfto-Addon %F</command>\n"
                    "\t<description>Converts the selected text files to UTF-8 in place, keeping each as "
                    "FILE-BAK</description>\n"
                    "\t<range></range>\n"
                    "\t<patterns>*</patterns>\n"
                    "\t<text-files/>\n"
                    "</action>\n")},
    {QStringLiteral("Restore original (Glyfto)"),
     QStringLiteral("#!/bin/sh\n"
                    "# Written by glyfto-actions: gives each selected FILE (or FILE-BAK) its original back from\n"
                    "# FILE-BAK. The file manager passes their names relative to the folder it shows.\n"
                    "exec Glyfto-Restore \"$@\"\n"),
     QStringLiteral("glyfto-restore-original"),
     QStringLiteral("<action>\n"
                    "\t<icon>glyfto</icon>\n"
                    "\t<name>Restore original (Glyfto)</name>\n"
                    "\t<submenu></submenu>\n"
                    "\t<unique-id>glyfto-restore-original</unique-id>\n"
                    "\t<command>Glyfto-Restore %F</command>\n"
                    "\t<description>Puts back the original that a conversion kept as FILE-BAK</description>\n"
                    "\t<range></range>\n"
                    "\t<patterns>*</patterns>\n"
                    "\t<text-files/>\n"
                    "</action>\n")},
};

// Compares the whole id, so a user's action whose id merely begins like ours is not taken for
// ours.
bool isOurId(const QString& id) {
    for (const MenuAction& action : kActions)
        if (id == action.uniqueId) return true;
    return false;
}

// </actions> stands on a line of its own, which lets withOurs put the actions in front of it
// without adding a line break.
const QString kEmptyUca = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n");
const QString kBackupSuffix = QStringLiteral(".before-glyfto-actions");

// Cleared by trouble and not set again. One failure doesn't stop the remaining steps, but main
// then returns 1.
bool gAllDone = true;

void Say(const char* what, const QString& path, const QString& detail = {}) {
    std::printf("%s: %s%s%s\n", what, qPrintable(path), detail.isEmpty() ? "" : ": ", qPrintable(detail));
}

// Standard output is flushed first so that the messages keep their order when both streams go to
// the same place.
void trouble(const char* what, const QString& path, const QString& detail) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %s\n", what, qPrintable(path), qPrintable(detail));
    gAllDone = false;
}

// $XDG_CONFIG_HOME and $XDG_DATA_HOME count only when they hold an absolute path.
QString baseFolder(const char* variable, const char* underHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return QDir::homePath() + "/" + underHome;
}

// Written under a temporary name beside the file and renamed into place once complete.
bool writeWhole(const QString& path, const QByteArray& bytes, std::optional<QFile::Permissions> mode,
                QString* problem) {
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *problem = QStringLiteral("cannot make its folder");
        return false;
    }
    QSaveFile file(path);
    // Without the fallback, a folder that takes no temporary file makes open fail instead of
    // having the target itself overwritten.
    file.setDirectWriteFallback(false);
    // The order matters: commit comes last, so the mode is set before the file appears under its
    // name. If a step fails, the temporary file is discarded with the QSaveFile and the old file
    // stays. Without a mode, QSaveFile gives the new file the permissions of the one it replaces.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        (mode && !file.setPermissions(*mode)) || !file.commit()) {
        *problem = file.errorString();
        return false;
    }
    return true;
}

// Looks at the first 4096 bytes only; the marker stands in a script's second line. A file that
// can't be opened counts as not ours, so the callers leave it alone.
bool isOurScript(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.read(4096)).contains(kScriptMarker);
}

void installScript(const QString& path, const QString& script) {
    const QFileInfo info(path);
    // exists() follows links and is false for a link to nothing, so isSymLink is asked as well;
    // otherwise such a link would be replaced as if the name were free.
    if (info.exists() || info.isSymLink()) {
        // A link is refused even when it leads to a script of ours, because the link itself is the
        // user's arrangement.
        if (info.isSymLink() || !info.isFile() || !isOurScript(path)) {
            trouble("left alone", path, QStringLiteral("a file of that name was not written by glyfto-actions"));
            return;
        }
        QFile current(path);
        // The text alone isn't enough: a script that lost its executable bit, or holds an older
        // text, is written again.
        if (current.open(QIODevice::ReadOnly) && current.readAll() == script.toUtf8() && info.isExecutable()) {
            Say("already installed", path);
            return;
        }
    }
    QString problem;
    // Mode 0755: the owner may write, everyone may read and run it.
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    if (!writeWhole(path, script.toUtf8(), executable, &problem)) {
        trouble("failed", path, problem);
        return;
    }
    Say("installed", path);
}

// Goes by the marker, not the full text, so a script the user edited is removed too as long as the
// marker is still in it.
void removeScript(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        Say("nothing to remove", path);
        return;
    }
    if (!info.isFile() || info.isSymLink() || !isOurScript(path)) {
        trouble("left alone", path, QStringLiteral("a file of that name was not written by glyfto-actions"));
        return;
    }
    if (!QFile::remove(path)) {
        trouble("failed", path, QStringLiteral("cannot remove it"));
        return;
    }
    Say("removed", path);
}

// Where the parts of a uca.xml are, in characters of its text.
struct UcaLayout {
    QString error;  // not empty: not a file to change
    // The positions count from the start of the exact text given to parse, and -1 means not met.
    // Any change to the text makes them stale, so it has to be parsed again before the next edit.
    qsizetype rootStart = -1;
    qsizetype rootTagEnd = -1;
    bool rootSelfClosed = false;                  // <actions/>
    qsizetype rootEnd = -1;                       // where </actions> begins
    QList<std::pair<qsizetype, qsizetype>> ours;  // our <action> elements
};

// Walks the elements and notes where the root and our actions lie, so that the callers can cut and
// insert in the raw text and leave the user's formatting and comments untouched. depth counts the
// open elements: <actions> is 1, an <action> in it 2, its <unique-id> 3. The first error ends the
// walk, and callers must check error before using a position.
UcaLayout parse(const QString& text) {
    UcaLayout layout;
    QXmlStreamReader reader(text);
    int depth = 0;
    qsizetype actionStart = -1;
    QString uniqueId;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Right after a tag the reader stands just past its '>'; the tag begins at the last '<'
        // before that, since no '<' can stand inside a tag.
        const qsizetype tagEnd = reader.characterOffset();
        const qsizetype tagStart = text.lastIndexOf(u'<', tagEnd - 1);
        switch (token) {
            case QXmlStreamReader::StartDocument:
                // The file is decoded and written back as UTF-8, so another declared encoding
                // would no longer fit its bytes. A file that declares none is accepted.
                if (!reader.documentEncoding().isEmpty() &&
                    reader.documentEncoding().compare(u"UTF-8", Qt::CaseInsensitive) != 0)
                    layout.error = QStringLiteral("is not in UTF-8");
                break;

            case QXmlStreamReader::StartElement:
                depth++;
                if (depth == 1) {
                    if (reader.name() != u"actions") layout.error = QStringLiteral("its root is not <actions>");
                    layout.rootStart = tagStart;
                    layout.rootTagEnd = tagEnd;
                } else if (depth == 2 && reader.name() == u"action") {
                    actionStart = tagStart;
                    // Cleared for each action, so that one without an id doesn't inherit the id of
                    // the action before it.
                    uniqueId.clear();
                } else if (depth == 3 && actionStart >= 0 && reader.name() == u"unique-id") {
                    // readElementText reads past the closing </unique-id>, so the EndElement case
                    // never sees that tag and depth is lowered here instead. Trimming lets an id
                    // on a line of its own match.
                    uniqueId = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                    depth--;
                }
                break;

            case QXmlStreamReader::EndElement:
                // depth is lowered only after these tests, so a closing tag is still seen at the
                // depth of its opening tag. The id is compared here because <unique-id> may stand
                // anywhere among the action's children.
                if (depth == 2 && actionStart >= 0) {
                    if (isOurId(uniqueId)) layout.ours.append({actionStart, tagEnd});
                    actionStart = -1;
                } else if (depth == 1) {
                    // For <actions/> the end is expected at the same offset as the start; for
                    // <actions></actions> it lies further on.
                    layout.rootSelfClosed = tagEnd == layout.rootTagEnd;
                    layout.rootEnd = tagStart;
                }
                depth--;
                break;

            default: break;
        }
        if (!layout.error.isEmpty()) return layout;
    }
    if (reader.hasError()) {
        layout.error = QStringLiteral("is not well-formed XML (line %1, column %2: %3)")
                           .arg(reader.lineNumber())
                           .arg(reader.columnNumber())
                           .arg(reader.errorString());
        return layout;
    }
    // Whatever the parser said is checked against the text before any of it is cut.
    bool found = layout.rootEnd >= 0 && (layout.rootSelfClosed || text.mid(layout.rootEnd).startsWith(u"</actions"));
    // The 9 is the length of </action>. One of our actions closed as </action > or written as
    // <action/> fails the test, and the file is then left alone rather than cut at a doubtful
    // place.
    for (const auto& [start, end] : layout.ours)
        found = found && text.mid(start).startsWith(u"<action") && text.mid(end - 9, 9) == u"</action>";
    if (!found) layout.error = QStringLiteral("its elements are not where the parser put them");
    return layout;
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// The text without our actions, each taken with its indentation and the rest of its line.
QString withoutOurs(QString text, const UcaLayout& layout) {
    // Goes from the last to the first, so that the positions still to be used stay valid: with
    // actions at 10 to 50 and 50 to 90, removing the first one first would move the second to 10.
    for (qsizetype i = layout.ours.size() - 1; i >= 0; i--) {
        auto [start, end] = layout.ours[i];
        while (start > 0 && isBlank(text[start - 1])) start--;
        while (end < text.size() && isBlank(text[end])) end++;
        // Takes one line break, so an action alone on its line leaves no empty line, while a blank
        // line the user put after it stays.
        if (end < text.size() && text[end] == u'\n') end++;
        text.remove(start, end - start);
    }
    return text;
}

// Our actions, each on lines of its own, before </actions>.
QString withOurs(QString text, const UcaLayout& layout) {
    QString ours;
    for (const MenuAction& action : kActions) ours += action.thunarAction;
    // <actions/> has no inside to insert into, so the whole tag is replaced by an opening and a
    // closing one with our actions between them.
    if (layout.rootSelfClosed) {
        return text.replace(layout.rootStart, layout.rootTagEnd - layout.rootStart, "<actions>\n" + ours + "</actions>");
    }
    // Steps back over the indentation of </actions>, so that our lines go above it and the closing
    // tag keeps its own indentation.
    qsizetype at = layout.rootEnd;
    while (at > 0 && isBlank(text[at - 1])) at--;
    const bool lineStart = at == 0 || text[at - 1] == u'\n';
    // Something else stands before </actions> on its line, as in <actions></actions>. The
    // insertion then goes right before the tag and begins with a line break, giving <actions>, our
    // actions and </actions> on separate lines.
    if (!lineStart) at = layout.rootEnd;
    return text.insert(at, (lineStart ? QString() : QStringLiteral("\n")) + ours);
}

std::optional<QString> readText(const QString& path, QString* problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    // Bytes that aren't UTF-8 would decode to replacement characters and be written back as such,
    // so the text is refused. A read error is refused as well, since readAll may then have
    // returned only part of the file.
    if (decode.hasError() || file.error() != QFile::NoError) {
        *problem = decode.hasError() ? QStringLiteral("is not in UTF-8") : file.errorString();
        return std::nullopt;
    }
    return text;
}

// What Thunar shows when the user has no file of their own: the system's actions.
QString systemUca() {
    QString folders = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (folders.isEmpty()) folders = QStringLiteral("/etc/xdg");
    // The first folder whose file can be read and parsed wins; one with a missing or broken file
    // is passed over. Empty parts, as in "a::b", are skipped.
    for (const QString& folder : folders.split(u':', Qt::SkipEmptyParts)) {
        QString ignored;
        const std::optional<QString> text = readText(folder + "/Thunar/uca.xml", &ignored);
        if (text && parse(*text).error.isEmpty()) return *text;
    }
    return kEmptyUca;
}

// Nautilus and Caja watch their scripts folders; Thunar reads uca.xml only when it starts.
constexpr char kThunarRestart[] =
    "Thunar shows the change once it starts again: quit it with \"thunar -q\", then open a folder\n";

// True when the file changed.
bool changeUca(const QString& path, bool install) {
    const QFileInfo info(path);
    const bool exists = info.exists();
    // exists() is false for a link to nothing. Without this test, install would put a file in the
    // place of the user's link.
    if (!exists && info.isSymLink()) {
        trouble("left alone", path, QStringLiteral("is a link to nothing"));
        return false;
    }
    if (!exists && !install) {
        Say("nothing to remove", path);
        return false;
    }
    QString problem;
    QString before = kEmptyUca;
    if (exists) {
        std::optional<QString> text = readText(path, &problem);
        if (!text) {
            trouble("left alone", path, problem);
            return false;
        }
        before = *text;
    } else {
        // Reached only by install. The user's file takes the place of the system's, so starting
        // from the system's actions keeps them in the menu.
        before = systemUca();
    }

    const UcaLayout layout = parse(before);
    if (!layout.error.isEmpty()) {
        trouble("left alone", path, layout.error);
        return false;
    }
    // Our actions are taken out in both cases, and install then adds the current ones. A repeated
    // install therefore makes no duplicates and replaces an older wording.
    QString after = withoutOurs(before, layout);
    if (install) {
        // The removal moved everything behind it, so the positions in layout no longer fit and the
        // shortened text is parsed anew.
        const UcaLayout rest = parse(after);
        if (!rest.error.isEmpty()) {
            trouble("left alone", path, rest.error);
            return false;
        }
        after = withOurs(after, rest);
    }
    // When our actions already stand last, with the same text, taking them out and putting them
    // back gives the same file and nothing is written. exists is needed because the system's text
    // may already hold them, yet the user's own file still has to be made.
    if (exists && after == before) {
        Say(install ? "already installed" : "nothing to remove", path);
        return false;
    }

    // A uca.xml that is a link (a dotfile kept elsewhere) is changed where it lies.
    const QString target = info.isSymLink() ? info.canonicalFilePath() : path;
    // Named after path even if that is a link, so the backup lies beside the link. There is one
    // backup only: a later change replaces it, so after an install and a remove it holds the file
    // with our actions in it.
    const QString backup = path + kBackupSuffix;
    // The backup must be complete before the file is touched. It takes the file's own permissions,
    // so a file only its owner can read doesn't become readable to others as a copy.
    if (exists && !writeWhole(backup, before.toUtf8(), QFile(target).permissions(), &problem)) {
        trouble("failed", backup, problem);
        return false;
    }
    if (!writeWhole(target, after.toUtf8(), std::nullopt, &problem)) {
        trouble("failed", path, problem);
        return false;
    }
    if (!exists) Say("made with the action", path);
    else
        Say(install ? "added the action" : "removed the action", path,
            QStringLiteral("the previous file is kept as %1").arg(backup));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Any other number of arguments leaves the command empty, which prints the usage to standard
    // error and returns 2.
    const QString command = argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command == u"-h" || command == u"--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command != u"install" && command != u"remove") {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const bool install = command == u"install";
    const QString data = baseFolder("XDG_DATA_HOME", ".local/share");
    const QString config = baseFolder("XDG_CONFIG_HOME", ".config");

    // Two folders and two actions make four scripts, each handled and reported by itself: one left
    // alone doesn't keep the others, or uca.xml, from being done.
    for (const QString& folder : {data + "/nautilus/scripts", config + "/caja/scripts"}) {
        for (const MenuAction& action : kActions) {
            const QString script = folder + "/" + action.name;
            if (install) installScript(script, action.script);
            else removeScript(script);
        }
    }
    // The hint is printed only when uca.xml was really written, since a run that changed nothing
    // needs no restart.
    if (changeUca(config + "/Thunar/uca.xml", install)) std::fputs(kThunarRestart, stdout);
    return gAllDone ? 0 : 1;
}
