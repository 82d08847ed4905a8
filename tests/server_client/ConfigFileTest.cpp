// The configuration file: reading a controller's record, merging it into a shared file, and the
// panel settings string. Every test works in its own temporary directory.
#include "server_client/StgMavoDM.h"
#include "server_client/XMLDoc.h"
#include "support/Translate.h"

#include <pugixml.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// A fault as the user reads it, in failure messages.
inline void PrintTo(const TConfigFault& AFault, std::ostream* AOut) {
    *AOut << AFault.Element << "='" << AFault.Text << "'" << (AFault.Key ? " (key)" : "");
}

namespace {

namespace fs = std::filesystem;

// One message caught from the client's log hook; tests compare its level and exact text and count
// how many were sent.
struct LogLine {
    TLogLevelType level;
    std::string text;
};

// All fields in one line, so that a mismatch shows which one differs.
std::string Describe(const TSC_XMLData& d) {
    // All fields in one string, so that EXPECT_EQ on two records prints both whole;
    // FZentraleDataDir is included although a write never stores it.
    std::ostringstream s;
    s << "file=" << d.FXMLDataFile << " SCNr=" << d.FSCNr << " ZNr=" << d.FZNr << " FNr=" << d.FFNr
      << " RelKnoten=" << d.FRelKnoten << " IP=" << d.FVELXServerIP << " Port=" << d.FVELXServerPort
      << " Heap=" << d.FJavaMaxHeapSize << " Server=" << d.FVELXServer
      << " Mode=" << d.FVELXServerMode << " Zentrale=" << d.FZentrale << " ZZNr=" << d.FZentraleZNr
      << " ZFNr=" << d.FZentraleFNr << " BT=" << d.FBTSettings << " DataDir=" << d.FZentraleDataDir;
    return s.str();
}

// An element as text: "name=text" for a leaf, "name{child,child}" otherwise; names as written.
std::string Compact(const pugi::xml_node& node) {
    // Recurses into element children only, so comments and text beside children leave no trace; an
    // element with element children is shown by them alone, one without by its text, e.g. an empty
    // <Zentrale/> as "Zentrale=".
    std::string children;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element)
            children += (children.empty() ? "" : ",") + Compact(child);
    if (!children.empty()) return std::string(node.name()) + "{" + children + "}";
    return std::string(node.name()) + "=" + node.text().get();
}

// The file's root element name and its element children, read with a plain parser.
struct FileTree {
    std::string root;
    std::string children;
};

// A second parser, independent of the client, checks what the client wrote; a file it cannot parse
// gives a root name starting "<not parsed:" with pugixml's reason, so every comparison fails and
// shows why.
FileTree ReadTree(const std::string& file) {
    pugi::xml_document doc;
    const pugi::xml_parse_result r = doc.load_file(file.c_str());
    if (!r) return {"<not parsed: " + std::string(r.description()) + ">", ""};
    FileTree tree{doc.document_element().name(), ""};
    for (pugi::xml_node child : doc.document_element().children())
        if (child.type() == pugi::node_element)
            tree.children += (tree.children.empty() ? "" : ",") + Compact(child);
    return tree;
}

// The controller element that WriteRecord produces, as Compact shows it.
std::string WrittenControl(uint32_t scnr, const char* name = "SignalControl") {
    // `name` lets merge cases expect the element name the file already used, such as
    // "signalcontrol" or "c:SignalControl"; panel string and central values are not part of this
    // element.
    return std::string(name) + "{SCNr=" + std::to_string(scnr) +
           ",ZNr=2,FNr=3,RelKnoten=4,VELXServerIP=host,VELXServerPort=9100,"
           "JavaMaxHeapSize=256,VELXServer=cmd}";
}
// The record's central as written: the use flag and both numbers, but neither a data directory nor
// server settings.
const std::string kWrittenZentrale = "Zentrale{UseZentrale=true,ZentraleZNr=11,ZentraleFNr=12}";

// Each test gets a directory of its own and a fresh client whose every log message is collected in
// log_.
class ConfigFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the six X characters in place, hence the writable copy; a failure ends
        // the test before dir_ is set.
        std::string pattern = (fs::temp_directory_path() / "configfile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The hook captures this, so messages land in this fixture's log_ for as long as client_
        // lives.
        client_.SetOnLogMsg([this](TLogLevelType level, const std::string& text) {
            log_.push_back({level, text});
        });
    }
    // Owner rights are added back first so that remove_all can enter and empty the directory; both
    // calls report through ec and so never throw during cleanup.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return (fs::path(dir_) / name).string(); }

    // Binary and truncating, so byte-order marks, CR LF line ends and 8-bit encoded bytes reach
    // the file exactly as given.
    void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good()) << path;
    }

    // The whole file as bytes; a file that cannot be opened reads as the empty string.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The names in a directory, sorted.
    static std::vector<std::string> Entries(const std::string& directory) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A record whose every field differs from its default, to prove that a read resets it.
    static TSC_XMLData Dirty(const std::string& file, uint32_t scnr) {
        // Each value differs from the default, so any field a read leaves untouched shows up in
        // Describe.
        TSC_XMLData d;
        d.FXMLDataFile = file;
        d.FSCNr = scnr;
        d.FZNr = 91;
        d.FFNr = 92;
        d.FRelKnoten = 93;
        d.FVELXServerIP = "dirty";
        d.FVELXServerPort = 94;
        d.FJavaMaxHeapSize = 95;
        d.FVELXServer = "dirty";
        d.FVELXServerMode = osmWebservice;
        d.FZentrale = true;
        d.FZentraleZNr = 96;
        d.FZentraleFNr = 97;
        d.FBTSettings = "dirty";
        d.FZentraleDataDir = "dirty";
        return d;
    }

    // Only file name and controller number set: what a failed read, a missing file or a file
    // without matching values must leave.
    static TSC_XMLData Defaults(const std::string& file, uint32_t scnr) {
        TSC_XMLData d;
        d.FXMLDataFile = file;
        d.FSCNr = scnr;
        return d;
    }

    // The record WrittenControl and kWrittenZentrale describe.
    static TSC_XMLData WriteRecord(const std::string& file, uint32_t scnr) {
        TSC_XMLData d = Defaults(file, scnr);
        d.FZNr = 2;
        d.FFNr = 3;
        d.FRelKnoten = 4;
        d.FVELXServerIP = "host";
        d.FVELXServerPort = 9100;
        d.FJavaMaxHeapSize = 256;
        d.FVELXServer = "cmd";
        d.FVELXServerMode = osmWebservice;
        d.FZentrale = true;
        d.FZentraleZNr = 11;
        d.FZentraleFNr = 12;
        d.FBTSettings = "bt";
        return d;
    }

    // The exact strict-read error line: heading, file in parentheses, the detail with the element
    // path put in for %s, then the raw text in quotes. Built through support::Tr so the
    // expectation follows the active translation; untranslated, element SignalControl/FNr and text
    // abc give "...(file): Das Element 'SignalControl/FNr' hat keinen gültigen Wert: 'abc'".
    std::string ValueError(const std::string& file, const std::string& element,
                           const std::string& text) const {
        std::string detail = support::Tr("Das Element '%s' hat keinen gültigen Wert: ");
        detail.replace(detail.find("%s"), 2, element);
        return support::Tr("Fehler in der Konfigurationsdatei") + "(" + file + "): " + detail +
               "'" + text + "'";
    }

    // The error line of a negative ZNr or FNr of controller `scnr`.
    std::string NegativeError(const std::string& file, const std::string& element,
                              const std::string& text, uint32_t scnr) const {
        // The controller number replaces %u in decimal, e.g. 7, and the reason follows the value
        // error in parentheses.
        std::string reason =
            support::Tr("Signalcontroller %u: ZNr und FNr dürfen nicht negativ sein");
        reason.replace(reason.find("%u"), 2, std::to_string(scnr));
        return ValueError(file, element, text) + " (" + reason + ")";
    }

    // A file that nests `levels` unknown elements, one per line, inside `outer` of its root.
    // Without `outer` they stand on the root; `head` comes before everything.
    static std::string Nested(std::size_t levels, const std::string& outer = "",
                              const std::string& head = "") {
        std::string text = head + "<MavoConfig>\n<BTSettings>bt</BTSettings>\n";
        if (!outer.empty()) text += "<" + outer + ">";
        text += "<SCNr>7</SCNr><ZNr>5</ZNr>\n";
        for (std::size_t i = 0; i < levels; ++i)
            text += "<Tief>\n";
        text += "x";
        for (std::size_t i = 0; i < levels; ++i)
            text += "</Tief>";
        if (!outer.empty()) text += "</" + outer + ">";
        return text + "</MavoConfig>\n";
    }

    // This text is not passed through Tr; a line of 0 means the message names no line.
    static std::string DepthReason(int line) {
        return "XML: elements nested deeper than " + std::to_string(kMaxXMLDepth) + " levels" +
               (line > 0 ? " (line " + std::to_string(line) + ")" : std::string());
    }

    std::string SaveErrorPrefix(const std::string& file) const {
        return support::Tr("Fehler beim Speichern der Konfigurationsdatei") + "(" + file + "): ";
    }

    // The backup keeps the file's name plus ".bak" in the same directory.
    std::string ReplacedWarning(const std::string& file) const {
        std::string detail = support::Tr("Die alte Datei ist als '%s' erhalten");
        detail.replace(detail.find("%s"), 2, file + ".bak");
        return support::Tr("Die nicht lesbare Konfigurationsdatei wurde ersetzt") + "(" + file +
               "): " + detail;
    }

    // Whether a process with our rights can still create files in a directory made read-only.
    bool ReadOnlyIsEnforced(const std::string& directory) {
        const std::string probe = directory + "/probe";
        std::ofstream out(probe);
        const bool created = out.good();
        out.close();
        std::error_code ec;
        fs::remove(probe, ec);
        return !created;
    }

    std::string dir_;
    TDMStgMavo client_;
    std::vector<LogLine> log_;
};

// --- Reading ------------------------------------------------------------------------------------

TEST_F(ConfigFile, MissingFileGivesDefaultsKeepingFileAndController) {
    // A missing file is no error: result 1, no log line, nothing created on disk, and every dirty
    // field back at its default.
    const std::string file = Path("missing.xml");
    TSC_XMLData data = Dirty(file, 7);
    EXPECT_EQ(client_.ReadConfigurationFile(data, false), 1);
    EXPECT_EQ(Describe(data), Describe(Defaults(file, 7)));
    // Describe compares against a record built the same way, so the default server address is
    // checked against kLocalHostName directly.
    EXPECT_EQ(data.FVELXServerIP, kLocalHostName);
    EXPECT_TRUE(log_.empty());
    EXPECT_FALSE(fs::exists(file));
    // The client's document is closed again after the call; the same check ends most tests below.
    EXPECT_FALSE(client_.XMLDoc.Active());
}

// Each case writes read.xml anew, reads it into a dirty record and compares with the defaults
// changed by `expect`.
TEST_F(ConfigFile, ReadsRecordFromWellFormedFiles) {
    struct Case {
        const char* name;
        std::string xml;
        uint32_t scnr;
        bool onlyGlobal;
        std::function<void(TSC_XMLData&)> expect; // applied to the defaults
    };
    const std::string fullSignalControl =
        "<SignalControl><SCNr>7</SCNr><ZNr>2</ZNr><FNr>3</FNr><RelKnoten>4</RelKnoten>"
        "<VELXServerIP>host7</VELXServerIP><VELXServerPort>9100</VELXServerPort>"
        "<JavaMaxHeapSize>512</JavaMaxHeapSize><VELXServer>java -jar x.jar</VELXServer>"
        "</SignalControl>";
    // Both empty forms, self-closing and open-close, count as "no value" rather than as an
    // unconvertible number.
    const std::string emptySignalControl =
        "<SignalControl><SCNr>7</SCNr><VELXServerIP/><VELXServerPort></VELXServerPort>"
        "<JavaMaxHeapSize/><VELXServer/></SignalControl>";
    // Server settings on the central, used to show which of central and controller is read last.
    const std::string zentraleServer =
        "<Zentrale><VELXServerIP>zhost</VELXServerIP><VELXServerPort>9200</VELXServerPort>"
        "<JavaMaxHeapSize>128</JavaMaxHeapSize><VELXServer>zcmd</VELXServer></Zentrale>";
    // The expected record for `everything`.
    const auto setAll = [](TSC_XMLData& d) {
        d.FBTSettings = "v6;1;2";
        d.FVELXServerMode = osmWebservice;
        d.FZentrale = true;
        d.FZentraleZNr = 11;
        d.FZentraleFNr = 12;
        d.FZentraleDataDir = "C:\\data";
        d.FZNr = 2;
        d.FFNr = 3;
        d.FRelKnoten = 4;
        d.FVELXServerIP = "host7";
        d.FVELXServerPort = 9100;
        d.FJavaMaxHeapSize = 512;
        d.FVELXServer = "java -jar x.jar";
    };
    const std::string everything =
        "<BTSettings>v6;1;2</BTSettings><VELXServerMode>1</VELXServerMode>"
        "<Zentrale><UseZentrale>true</UseZentrale><ZentraleZNr>11</ZentraleZNr>"
        "<ZentraleFNr>12</ZentraleFNr><DataDir>C:\\data</DataDir></Zentrale>" +
        fullSignalControl;
    // Mode order traced: a root VELXServerMode met before the controller wins over the
    // controller's own, one met after it overwrites it, and the controller's mode counts only when
    // no root mode came first. For keys, 4294967303 is 2^32 + 7 and -1 is 4294967295 as an
    // unsigned 32-bit number, so both match.
    const std::vector<Case> cases = {
        {"every field", "<MavoConfig>" + everything + "</MavoConfig>", 7, false, setAll},
        {"root element name is not checked", "<Other>" + everything + "</Other>", 7, false, setAll},
        {"names without regard to letter case",
         "<mavoconfig><btsettings>v6;1;2</btsettings><VELXSERVERMODE>1</VELXSERVERMODE>"
         "<zentrale><usezentrale>TRUE</usezentrale><ZENTRALEZNR>11</ZENTRALEZNR>"
         "<zentralefnr>12</zentralefnr><datadir>C:\\data</datadir></zentrale>"
         "<signalcontrol><scnr>7</scnr><znr>2</znr><fnr>3</fnr><relknoten>4</relknoten>"
         "<velxserverip>host7</velxserverip><velxserverport>9100</velxserverport>"
         "<javamaxheapsize>512</javamaxheapsize><velxserver>java -jar x.jar</velxserver>"
         "</signalcontrol></mavoconfig>",
         7, false, setAll},
        {"namespace prefixes",
         "<c:MavoConfig xmlns:c='urn:mavo'><c:BTSettings>v6;1;2</c:BTSettings>"
         "<c:VELXServerMode>1</c:VELXServerMode><c:Zentrale><c:UseZentrale>true</c:UseZentrale>"
         "<c:ZentraleZNr>11</c:ZentraleZNr><c:ZentraleFNr>12</c:ZentraleFNr>"
         "<c:DataDir>C:\\data</c:DataDir></c:Zentrale><c:SignalControl><c:SCNr>7</c:SCNr>"
         "<c:ZNr>2</c:ZNr><c:FNr>3</c:FNr><c:RelKnoten>4</c:RelKnoten>"
         "<c:VELXServerIP>host7</c:VELXServerIP><c:VELXServerPort>9100</c:VELXServerPort>"
         "<c:JavaMaxHeapSize>512</c:JavaMaxHeapSize><c:VELXServer>java -jar x.jar</c:VELXServer>"
         "</c:SignalControl></c:MavoConfig>",
         7, false, setAll},
        {"default namespace", "<MavoConfig xmlns='urn:mavo'>" + everything + "</MavoConfig>", 7,
         false, setAll},
        {"comments, blanks and unknown elements are ignored",
         "<MavoConfig>\n  <!-- note -->\n  <Unknown>1</Unknown>\n" + everything +
             "<SignalControl><SCNr>7</SCNr><Extra>x</Extra><!-- c --></SignalControl>"
             "</MavoConfig>",
         7, false, setAll},
        {"numbers and Boolean words with surrounding blanks",
         "<MavoConfig><Zentrale><UseZentrale>\n true \n</UseZentrale></Zentrale>"
         "<SignalControl><SCNr> 7 </SCNr><ZNr>\t5\n</ZNr><RelKnoten> -5 </RelKnoten>"
         "</SignalControl></MavoConfig>",
         7, false,
         [](TSC_XMLData& d) {
             d.FZentrale = true;
             d.FZNr = 5;
             d.FRelKnoten = -5;
         }},
        {"root mode before the controller wins over the controller's",
         "<MavoConfig><VELXServerMode>1</VELXServerMode><SignalControl><SCNr>7</SCNr>"
         "<VELXServerMode>0</VELXServerMode></SignalControl></MavoConfig>",
         7, false, [](TSC_XMLData& d) { d.FVELXServerMode = osmWebservice; }},
        {"root mode 0 before the controller wins over the controller's 1",
         "<MavoConfig><VELXServerMode>0</VELXServerMode><SignalControl><SCNr>7</SCNr>"
         "<VELXServerMode>1</VELXServerMode></SignalControl></MavoConfig>",
         7, false, [](TSC_XMLData&) {}},
        {"root mode after the controller overwrites it",
         "<MavoConfig><SignalControl><SCNr>7</SCNr><VELXServerMode>0</VELXServerMode>"
         "</SignalControl><VELXServerMode>1</VELXServerMode></MavoConfig>",
         7, false, [](TSC_XMLData& d) { d.FVELXServerMode = osmWebservice; }},
        {"controller mode without a root mode",
         "<MavoConfig><SignalControl><SCNr>7</SCNr><VELXServerMode>1</VELXServerMode>"
         "</SignalControl></MavoConfig>",
         7, false, [](TSC_XMLData& d) { d.FVELXServerMode = osmWebservice; }},
        {"empty controller values keep the central's server settings",
         "<MavoConfig>" + zentraleServer + emptySignalControl + "</MavoConfig>", 7, false,
         [](TSC_XMLData& d) {
             d.FVELXServerIP = "zhost";
             d.FVELXServerPort = 9200;
             d.FJavaMaxHeapSize = 128;
             d.FVELXServer = "zcmd";
         }},
        {"empty controller values without a central keep the defaults",
         "<MavoConfig>" + emptySignalControl + "</MavoConfig>", 7, false, [](TSC_XMLData&) {}},
        {"controller values replace the central's",
         "<MavoConfig>" + zentraleServer + fullSignalControl + "</MavoConfig>", 7, false,
         [](TSC_XMLData& d) {
             d.FZNr = 2;
             d.FFNr = 3;
             d.FRelKnoten = 4;
             d.FVELXServerIP = "host7";
             d.FVELXServerPort = 9100;
             d.FJavaMaxHeapSize = 512;
             d.FVELXServer = "java -jar x.jar";
         }},
        {"a central after the controller overwrites its server settings",
         "<MavoConfig>" + fullSignalControl + zentraleServer + "</MavoConfig>", 7, false,
         [](TSC_XMLData& d) {
             d.FZNr = 2;
             d.FFNr = 3;
             d.FRelKnoten = 4;
             d.FVELXServerIP = "zhost";
             d.FVELXServerPort = 9200;
             d.FJavaMaxHeapSize = 128;
             d.FVELXServer = "zcmd";
         }},
        {"empty central texts keep the defaults",
         "<MavoConfig><Zentrale><VELXServerIP/><VELXServer/><DataDir/></Zentrale></MavoConfig>", 7,
         false, [](TSC_XMLData&) {}},
        {"other controllers are skipped without reading their values",
         "<MavoConfig><SignalControl><SCNr>3</SCNr><ZNr>30</ZNr></SignalControl>"
         "<SignalControl><SCNr>7</SCNr><ZNr>70</ZNr></SignalControl>"
         "<SignalControl><SCNr>9</SCNr><ZNr>not a number</ZNr></SignalControl></MavoConfig>",
         7, false, [](TSC_XMLData& d) { d.FZNr = 70; }},
        {"no matching controller",
         "<MavoConfig><SignalControl><SCNr>3</SCNr><ZNr>30</ZNr></SignalControl></MavoConfig>", 7,
         false, [](TSC_XMLData&) {}},
        {"later elements win",
         "<MavoConfig><BTSettings>first</BTSettings><SignalControl><SCNr>7</SCNr><ZNr>1</ZNr>"
         "<FNr>5</FNr></SignalControl><BTSettings>second</BTSettings><SignalControl>"
         "<SCNr>7</SCNr><ZNr>2</ZNr></SignalControl></MavoConfig>",
         7, false,
         [](TSC_XMLData& d) {
             d.FBTSettings = "second";
             d.FZNr = 2;
             d.FFNr = 5;
         }},
        {"an empty panel settings string",
         "<MavoConfig><BTSettings>x</BTSettings><BTSettings/></MavoConfig>", 7, false,
         [](TSC_XMLData&) {}},
        {"the key compares in its low 32 bits",
         "<MavoConfig><SignalControl><SCNr>4294967303</SCNr><ZNr>8</ZNr></SignalControl>"
         "</MavoConfig>",
         7, false, [](TSC_XMLData& d) { d.FZNr = 8; }},
        {"a negative key matches the unsigned controller number",
         "<MavoConfig><SignalControl><SCNr>-1</SCNr><ZNr>8</ZNr></SignalControl></MavoConfig>",
         4294967295u, false, [](TSC_XMLData& d) { d.FZNr = 8; }},
        {"any of several keys matches",
         "<MavoConfig><SignalControl><ZNr>8</ZNr><SCNr>3</SCNr><SCNr>7</SCNr></SignalControl>"
         "</MavoConfig>",
         7, false, [](TSC_XMLData& d) { d.FZNr = 8; }},
        {"only global: a file of controllers gives defaults",
         "<MavoConfig>" + fullSignalControl + "<SignalControl><SCNr/></SignalControl>" +
             "</MavoConfig>",
         7, true, [](TSC_XMLData&) {}},
        {"only global: central, mode and panel string are read",
         "<MavoConfig>" + everything + "</MavoConfig>", 7, true,
         [](TSC_XMLData& d) {
             d.FBTSettings = "v6;1;2";
             d.FVELXServerMode = osmWebservice;
             d.FZentrale = true;
             d.FZentraleZNr = 11;
             d.FZentraleFNr = 12;
             d.FZentraleDataDir = "C:\\data";
         }},
        {"a root without children", "<MavoConfig/>", 7, false, [](TSC_XMLData&) {}},
        {"text and CDATA join",
         "<MavoConfig><BTSettings>a<![CDATA[<b>]]>c</BTSettings></MavoConfig>", 7, false,
         [](TSC_XMLData& d) { d.FBTSettings = "a<b>c"; }},
    };
    // SCOPED_TRACE names the case in every failure of this iteration; log_ is cleared because all
    // cases share one fixture.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        const std::string file = Path("read.xml");
        WriteFile(file, c.xml);
        TSC_XMLData data = Dirty(file, c.scnr);
        EXPECT_EQ(client_.ReadConfigurationFile(data, c.onlyGlobal), 1);
        TSC_XMLData expected = Defaults(file, c.scnr);
        c.expect(expected);
        EXPECT_EQ(Describe(data), Describe(expected));
        // The streamed message is evaluated only when the expectation fails, so front() is reached
        // only when log_ holds a line.
        EXPECT_TRUE(log_.empty()) << log_.front().text;
        EXPECT_FALSE(client_.XMLDoc.Active());
    }
}

// German and English words in any letter case are read, and a number counts by whether it is zero,
// so "-3" is true. Each record starts with the opposite value so the read must change it; the
// global read suffices, as the central is global.
TEST_F(ConfigFile, BooleanWordsOfTheCentral) {
    const std::vector<std::pair<std::string, bool>> words = {
        {"true", true},   {"True", true},    {"WAHR", true},   {"1", true}, {"-3", true},
        {"false", false}, {"Falsch", false}, {"FALSE", false}, {"0", false}};
    const std::string file = Path("bool.xml");
    for (const auto& [word, value] : words) {
        SCOPED_TRACE(word);
        WriteFile(file, "<MavoConfig><Zentrale><UseZentrale>" + word +
                            "</UseZentrale></Zentrale></MavoConfig>");
        TSC_XMLData data = Defaults(file, 1);
        data.FZentrale = !value;
        EXPECT_EQ(client_.ReadConfigurationFile(data, true), 1);
        EXPECT_EQ(data.FZentrale, value);
    }
    EXPECT_TRUE(log_.empty());
}

// Only the central's unknown children warn, each once and in file order; the unknown <Foo/> on the
// root, <Baz/> in the controller and the comment pass silently, and a prefixed name is reported
// with its prefix.
TEST_F(ConfigFile, UnknownCentralElementsWarnOnceEachAndReadingGoesOn) {
    const std::string file = Path("warn.xml");
    WriteFile(file, "<MavoConfig><Zentrale><UseZentrale>true</UseZentrale><Foo>1</Foo>"
                    "<!-- not an element --><ZentraleZNr>4</ZentraleZNr><x:Bar xmlns:x='urn:x'/>"
                    "</Zentrale><Foo/><SignalControl><SCNr>1</SCNr><Baz/></SignalControl>"
                    "</MavoConfig>");
    TSC_XMLData data = Defaults(file, 1);
    EXPECT_EQ(client_.ReadConfigurationFile(data, false), 1);
    EXPECT_TRUE(data.FZentrale);
    EXPECT_EQ(data.FZentraleZNr, 4);
    const std::string prefix =
        support::Tr("Der XML-Zweig '%s' enthält ein nicht unterstütztes Element: ");
    // Guards the literal expectation below, which holds only while Tr returns this text unchanged.
    ASSERT_EQ(prefix, "Der XML-Zweig '%s' enthält ein nicht unterstütztes Element: ");
    const std::string expected =
        "Der XML-Zweig 'Zentrale' enthält ein nicht unterstütztes Element: ";
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[0].level, lltWarning);
    EXPECT_EQ(log_[0].text, expected + "Foo");
    EXPECT_EQ(log_[1].level, lltWarning);
    EXPECT_EQ(log_[1].text, expected + "x:Bar");
}

// Mode values other than the two named ones are kept as plain integers, at the root and inside the
// controller alike, and a write puts the same number back.
TEST_F(ConfigFile, AnyIntegerIsAServerMode) {
    const std::string file = Path("mode.xml");
    for (const int mode : {2, -1, 100}) {
        SCOPED_TRACE(mode);
        for (const bool atRoot : {true, false}) {
            const std::string element =
                "<VELXServerMode>" + std::to_string(mode) + "</VELXServerMode>";
            WriteFile(file, "<MavoConfig>" + std::string(atRoot ? element : "") +
                                "<SignalControl><SCNr>7</SCNr><ZNr>5</ZNr>" +
                                (atRoot ? "" : element) + "<FNr>3</FNr></SignalControl>" +
                                "</MavoConfig>");
            TSC_XMLData data = Defaults(file, 7);
            EXPECT_EQ(client_.ReadConfigurationFile(data, false), 1);
            EXPECT_EQ(static_cast<int>(data.FVELXServerMode), mode);
            EXPECT_EQ(data.FZNr, 5) << "the rest is read";
            EXPECT_EQ(data.FFNr, 3);
            // Written back as read.
            ASSERT_EQ(client_.WriteConfigurationFile(&data), 1);
            EXPECT_NE(ReadFile(file).find(element), std::string::npos) << ReadFile(file);
        }
    }
    EXPECT_TRUE(log_.empty());
}

// Each content is unreadable in its own way: empty, no markup, an unclosed element, an unknown
// declared encoding, no root element, text after the root, two roots.
TEST_F(ConfigFile, UnreadableFileGivesDefaultsAndOneErrorLine) {
    const std::vector<std::string> contents = {
        "",
        "no xml at all",
        "<MavoConfig><BTSettings>x</MavoConfig>",
        "<?xml version='1.0' encoding='x-no-such-encoding'?><MavoConfig/>",
        "<!-- only a comment -->",
        "<MavoConfig/> text after the root",
        "<MavoConfig/><MavoConfig/>"};
    const std::string file = Path("broken.xml");
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        WriteFile(file, content);
        TSC_XMLData data = Dirty(file, 7);
        log_.clear();
        // A failed read returns 0, resets the whole record and logs one line that starts with
        // heading and file and carries a reason after them.
        EXPECT_EQ(client_.ReadConfigurationFile(data, false), 0);
        EXPECT_EQ(Describe(data), Describe(Defaults(file, 7)));
        // The controller would run on the defaults: the line says which file and why.
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_EQ(log_[0].level, lltError);
        EXPECT_EQ(log_[0].text.rfind("Fehler in der Konfigurationsdatei(" + file + "): ", 0), 0u)
            << log_[0].text;
        EXPECT_GT(log_[0].text.size(), ("Fehler in der Konfigurationsdatei(" + file + "): ").size())
            << "with the reason";
        // The panel settings are read from the same file at the same time: reported once.
        log_.clear();
        // ReadBTSettings on the same broken file gives the empty string without a second line, and
        // neither call changes the file.
        EXPECT_EQ(client_.ReadBTSettings(file), "");
        EXPECT_TRUE(log_.empty());
        EXPECT_EQ(ReadFile(file), content);
        EXPECT_FALSE(client_.XMLDoc.Active());
    }
}

// A strict read stops at the first unconvertible value and applies nothing, not even the good
// values before it; the element is named parent/child as written, prefixes included, and its text
// quoted raw with blanks. 99999999999 does not fit 32 bits.
TEST_F(ConfigFile, UnconvertibleValueFailsTheReadWithDefaultsAndOneErrorLine) {
    struct Case {
        std::string xml;
        std::string element;
        std::string text;
    };
    // Each file holds good values before the bad one: none of them may stick.
    const std::string good = "<BTSettings>bt</BTSettings><Zentrale><UseZentrale>1</UseZentrale>"
                             "</Zentrale>";
    // Wraps the bad element in controller 7's entry, after a valid ZNr.
    const auto controller = [](const std::string& inner) {
        return "<SignalControl><SCNr>7</SCNr><ZNr>5</ZNr>" + inner + "</SignalControl>";
    };
    // The empty <SCNr/> sits in an entry before controller 7's: an unconvertible key fails the
    // read even in another entry, since whether an entry matches depends on it.
    const std::vector<Case> cases = {
        {controller("<FNr>abc</FNr>"), "SignalControl/FNr", "abc"},
        {controller("<ZNr></ZNr>"), "SignalControl/ZNr", ""},
        {controller("<RelKnoten>1.5</RelKnoten>"), "SignalControl/RelKnoten", "1.5"},
        {controller("<FNr>99999999999</FNr>"), "SignalControl/FNr", "99999999999"},
        {controller("<VELXServerPort>80a</VELXServerPort>"), "SignalControl/VELXServerPort", "80a"},
        {controller("<JavaMaxHeapSize>1 024</JavaMaxHeapSize>"), "SignalControl/JavaMaxHeapSize",
         "1 024"},
        {controller("<VELXServerMode>x</VELXServerMode>"), "SignalControl/VELXServerMode", "x"},
        {"<Zentrale><UseZentrale>ja</UseZentrale></Zentrale>", "Zentrale/UseZentrale", "ja"},
        {"<Zentrale><UseZentrale/></Zentrale>", "Zentrale/UseZentrale", ""},
        {"<Zentrale><ZentraleZNr/></Zentrale>", "Zentrale/ZentraleZNr", ""},
        {"<Zentrale><VELXServerPort>port</VELXServerPort></Zentrale>", "Zentrale/VELXServerPort",
         "port"},
        {"<VELXServerMode>webservice</VELXServerMode>", "VELXServerMode", "webservice"},
        {"<VELXServerMode>1.5</VELXServerMode>", "VELXServerMode", "1.5"},
        {"<SignalControl><SCNr/></SignalControl>" + controller(""), "SignalControl/SCNr", ""},
        {"<SignalControl><SCNr>7a</SCNr></SignalControl>", "SignalControl/SCNr", "7a"},
        {"<c:SignalControl xmlns:c='urn:c'><c:SCNr>x</c:SCNr></c:SignalControl>",
         "c:SignalControl/c:SCNr", "x"},
    };
    const std::string file = Path("bad.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        log_.clear();
        const std::string xml = "<MavoConfig>" + good + c.xml + "</MavoConfig>";
        WriteFile(file, xml);
        TSC_XMLData data = Dirty(file, 7);
        EXPECT_EQ(client_.ReadConfigurationFile(data, false), 0);
        EXPECT_EQ(Describe(data), Describe(Defaults(file, 7)));
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_EQ(log_[0].level, lltError);
        EXPECT_EQ(log_[0].text, ValueError(file, c.element, c.text));
        EXPECT_EQ(ReadFile(file), xml);
        EXPECT_FALSE(client_.XMLDoc.Active());
    }
}

// The server knows no negative controller; the controller would keep the low 16 bits and ask
// for another one (-1 as 65535). Only the record's own controller counts.
TEST_F(ConfigFile, NegativeControllerNumbersAreRefusedByName) {
    struct Case {
        std::string inner;
        std::string element;
        std::string text;
    };
    // " -7\n" shows that the quoted text keeps its blanks; -65536 would leave 0 in its low 16 bits
    // and is refused all the same.
    const std::vector<Case> cases = {
        {"<ZNr>-1</ZNr>", "SignalControl/ZNr", "-1"},
        {"<FNr>-1</FNr>", "SignalControl/FNr", "-1"},
        {"<FNr> -7\n</FNr>", "SignalControl/FNr", " -7\n"},
        {"<znr>-2147483648</znr>", "SignalControl/znr", "-2147483648"},
        {"<FNr>-65536</FNr>", "SignalControl/FNr", "-65536"},
    };
    const std::string file = Path("negative.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        const std::string xml =
            "<MavoConfig><SignalControl><SCNr>7</SCNr><ZNr>5</ZNr><FNr>6</FNr>" + c.inner +
            "<VELXServerIP>host</VELXServerIP></SignalControl>"
            "</MavoConfig>";
        WriteFile(file, xml);
        // The same line is expected from the strict and from the lenient read.
        const std::string line = NegativeError(file, c.element, c.text, 7);

        log_.clear();
        TSC_XMLData data = Dirty(file, 7);
        EXPECT_EQ(client_.ReadConfigurationFile(data, false), 0);
        EXPECT_EQ(Describe(data), Describe(Defaults(file, 7)));
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_EQ(log_[0].level, lltError);
        EXPECT_EQ(log_[0].text, line);

        // The configuration library names it and reads the rest.
        log_.clear();
        data = Dirty(file, 7);
        std::vector<TConfigFault> faults;
        // The lenient overload returns 1 and lists the fault with Key false and its last flag
        // true.
        EXPECT_EQ(client_.ReadConfigurationFile(data, false, faults), 1);
        EXPECT_EQ(faults, (std::vector<TConfigFault>{{c.element, c.text, false, true}}));
        EXPECT_EQ(data.FVELXServerIP, "host");
        // The negative number is not taken over; the test only holds that no negative value
        // remains.
        EXPECT_GE(data.FZNr, 0);
        EXPECT_GE(data.FFNr, 0);
        // The lenient read still logs the same line once.
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_EQ(log_[0].text, line);
        EXPECT_EQ(ReadFile(file), xml);
    }

    // Numbers from 0 up are read, a relative node below 1 means none, and another controller's
    // negative number is not this one's concern.
    log_.clear();
    // Controller 8's ZNr -1 belongs to another controller, 0 is accepted for both numbers, and
    // RelKnoten -1 is kept as read.
    WriteFile(file, "<MavoConfig><SignalControl><SCNr>8</SCNr><ZNr>-1</ZNr></SignalControl>"
                    "<SignalControl><SCNr>7</SCNr><ZNr>0</ZNr><FNr>0</FNr><RelKnoten>-1</RelKnoten>"
                    "</SignalControl></MavoConfig>");
    TSC_XMLData data = Dirty(file, 7);
    EXPECT_EQ(client_.ReadConfigurationFile(data, false), 1);
    EXPECT_EQ(data.FZNr, 0);
    EXPECT_EQ(data.FFNr, 0);
    EXPECT_EQ(data.FRelKnoten, -1);
    EXPECT_TRUE(log_.empty());
}

// A tree nested deeper than any file or answer of the system is refused whole, with the line of
// the first element too deep where the file's bytes tell it; as deep as allowed reads as usual.
TEST_F(ConfigFile, FileNestedDeeperThanTheLimitIsRefusedWithItsLine) {
    struct Case {
        const char* name;
        std::string content;
        int line; // of the first element too deep; 0: the error names no line
    };
    // Nested: the root on line 1 (level 1), the first <Tief> on line 4 (level 2 on the root,
    // level 3 inside SignalControl).
    const int depth = static_cast<int>(kMaxXMLDepth);
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    // Each ASCII byte followed by a zero byte, after the FF FE byte-order mark: the same text in
    // UTF-16 little-endian, for which the error names no line.
    std::string utf16;
    for (char ch : Nested(kMaxXMLDepth))
        utf16 += std::string{ch, '\0'};
    const std::vector<Case> cases = {
        {"on the root", Nested(kMaxXMLDepth), 3 + depth},
        {"very deep", Nested(100000), 3 + depth},
        {"inside the controller", Nested(kMaxXMLDepth - 1, "SignalControl"), 2 + depth},
        {"declared ISO-8859-1", Nested(kMaxXMLDepth, "", latin1), 4 + depth},
        {"UTF-8 with byte-order mark", Nested(kMaxXMLDepth, "", "\xEF\xBB\xBF"), 3 + depth},
        {"UTF-16", "\xFF\xFE" + utf16, 0},
    };
    const std::string file = Path("deep.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(file, c.content);
        const std::string line = support::Tr("Fehler in der Konfigurationsdatei") + "(" + file +
                                 "): " + DepthReason(c.line);
        // Both read modes refuse the whole file with one line and the defaults.
        for (const bool onlyGlobal : {false, true}) {
            log_.clear();
            TSC_XMLData data = Dirty(file, 7);
            EXPECT_EQ(client_.ReadConfigurationFile(data, onlyGlobal), 0);
            EXPECT_EQ(Describe(data), Describe(Defaults(file, 7)));
            ASSERT_EQ(log_.size(), 1u);
            EXPECT_EQ(log_[0].level, lltError);
            EXPECT_EQ(log_[0].text, line);
        }
        log_.clear();
        TSC_XMLData data = Dirty(file, 7);
        // Prefilled so the test sees the vector emptied: a depth refusal lists no element.
        std::vector<TConfigFault> faults = {{"stale", "stale"}};
        EXPECT_EQ(client_.ReadConfigurationFile(data, false, faults), 0);
        EXPECT_TRUE(faults.empty());
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_EQ(log_[0].text, line);
        // Read at the same time as the record: reported once, by the record's read.
        log_.clear();
        EXPECT_EQ(client_.ReadBTSettings(file), "");
        EXPECT_TRUE(log_.empty());
        EXPECT_FALSE(client_.XMLDoc.Active());
        EXPECT_EQ(ReadFile(file), c.content);
    }

    // As deep as allowed: read like any file.
    for (const std::string& content :
         {Nested(kMaxXMLDepth - 1), Nested(kMaxXMLDepth - 2, "SignalControl")}) {
        log_.clear();
        WriteFile(file, content);
        TSC_XMLData data = Dirty(file, 7);
        EXPECT_EQ(client_.ReadConfigurationFile(data, false), 1);
        EXPECT_EQ(data.FBTSettings, "bt");
        EXPECT_TRUE(log_.empty());
    }
}

// The configuration library reads on past unusable values: it shows what it could read and
// names every element it could not use. The core's strict read of the same file is unchanged.
TEST_F(ConfigFile, LenientReadTakesEveryUsableValueAndNamesEachUnusableOne) {
    const std::string file = Path("half.xml");
    // Faults in file order: the central's FNr x and port, the other entry's key 3a (a key fault),
    // controller 7's empty RelKnoten and its heap size "1 024"; all other values are usable.
    const std::string xml =
        "<MavoConfig><BTSettings>104;1,2,3,4;2;60000;0;1;1;prot.txt;1;0;-1;0;1;0;0;0</BTSettings>"
        "<VELXServerMode>0</VELXServerMode>"
        "<Zentrale><UseZentrale>true</UseZentrale><ZentraleZNr>11</ZentraleZNr>"
        "<ZentraleFNr>x</ZentraleFNr><VELXServerPort>port</VELXServerPort>"
        "<DataDir>/daten</DataDir></Zentrale>"
        "<SignalControl><SCNr>3a</SCNr><ZNr>30</ZNr></SignalControl>"
        "<SignalControl><SCNr>7</SCNr><ZNr>5</ZNr><FNr>12</FNr><RelKnoten></RelKnoten>"
        "<VELXServerIP>host</VELXServerIP><VELXServerPort>9100</VELXServerPort>"
        "<JavaMaxHeapSize>1 024</JavaMaxHeapSize><VELXServer>cmd</VELXServer></SignalControl>"
        "</MavoConfig>";
    WriteFile(file, xml);
    TSC_XMLData expected = Defaults(file, 7);
    expected.FBTSettings = "104;1,2,3,4;2;60000;0;1;1;prot.txt;1;0;-1;0;1;0;0;0";
    expected.FZentrale = true;
    expected.FZentraleZNr = 11;
    expected.FZentraleDataDir = "/daten";
    // What a global-only read gives: neither the controller's values nor its faults, nor the other
    // entry's key, are part of it.
    TSC_XMLData global = expected;
    expected.FZNr = 5;
    expected.FFNr = 12;
    expected.FVELXServerIP = "host";
    expected.FVELXServerPort = 9100;
    expected.FVELXServer = "cmd";
    const std::vector<TConfigFault> centralFaults = {{"Zentrale/ZentraleFNr", "x"},
                                                     {"Zentrale/VELXServerPort", "port"}};
    std::vector<TConfigFault> allFaults = centralFaults;
    allFaults.push_back({"SignalControl/SCNr", "3a", true});
    allFaults.push_back({"SignalControl/RelKnoten", ""});
    allFaults.push_back({"SignalControl/JavaMaxHeapSize", "1 024"});

    for (const bool onlyGlobal : {false, true}) {
        SCOPED_TRACE(onlyGlobal ? "only global" : "whole record");
        const std::vector<TConfigFault>& faults = onlyGlobal ? centralFaults : allFaults;
        log_.clear();
        TSC_XMLData data = Dirty(file, 7);
        std::vector<TConfigFault> found = {{"stale", "stale"}};
        EXPECT_EQ(client_.ReadConfigurationFile(data, onlyGlobal, found), 1);
        EXPECT_EQ(Describe(data), Describe(onlyGlobal ? global : expected));
        EXPECT_EQ(found, faults);
        // Every unusable element is one error line, in the words of the strict read.
        ASSERT_EQ(log_.size(), faults.size());
        for (std::size_t i = 0; i < faults.size(); ++i) {
            EXPECT_EQ(log_[i].level, lltError);
            EXPECT_EQ(log_[i].text, ValueError(file, faults[i].Element, faults[i].Text));
        }
        EXPECT_FALSE(client_.XMLDoc.Active());

        // What the core gets stays: nothing of the file, one line for the first fault.
        log_.clear();
        data = Dirty(file, 7);
        // The strict read of the same file stops at the central's FNr, the first fault in the
        // file, and keeps nothing.
        EXPECT_EQ(client_.ReadConfigurationFile(data, onlyGlobal), 0);
        EXPECT_EQ(Describe(data), Describe(Defaults(file, 7)));
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_EQ(log_[0].text, ValueError(file, "Zentrale/ZentraleFNr", "x"));
    }
    EXPECT_EQ(ReadFile(file), xml);

    // A clean file and a missing one have no faults; a file that is no XML gives the defaults.
    const std::vector<std::pair<const char*, int>> others = {
        {"<MavoConfig><SignalControl><SCNr>7</SCNr><ZNr>5</ZNr></SignalControl></MavoConfig>", 1},
        {nullptr, 1},
        {"<MavoConfig><SignalControl>", 0}};
    for (const auto& [content, result] : others) {
        SCOPED_TRACE(content ? content : "missing");
        fs::remove(file);
        if (content) WriteFile(file, content);
        log_.clear();
        TSC_XMLData data = Dirty(file, 7);
        std::vector<TConfigFault> found = {{"stale", "stale"}};
        EXPECT_EQ(client_.ReadConfigurationFile(data, false, found), result);
        EXPECT_TRUE(found.empty());
        EXPECT_EQ(data.FZNr, result == 1 && content ? 5 : 1);
        EXPECT_EQ(log_.size(), result == 1 ? 0u : 1u);
    }
}

TEST_F(ConfigFile, ReadsFilesInDeclaredEightBitEncodings) {
    struct Case {
        const char* encoding;
        std::string bt;     // bytes in that encoding
        std::string server; // bytes in that encoding
        std::string btUtf8;
        std::string serverUtf8;
    };
    // Each 8-bit pair holds the same text as its UTF-8 pair; the declaration decides how the bytes
    // are decoded, and the file uses CR LF line ends.
    const std::vector<Case> cases = {
        {"ISO-8859-1",
         "Gr\xFC\xDF"
         "e;\xC4\xD6\xDC",
         "C:\\Stra\xDF"
         "e\\Zolquin.jar",
         "Grüße;ÄÖÜ", "C:\\Straße\\Zolquin.jar"},
        {"windows-1252",
         "\x84"
         "K\xF6ln\x93 \x80",
         "D:\\M\xFCnchen\\z.jar", "„Köln“ €", "D:\\München\\z.jar"},
        {"UTF-8", "Grüße", "C:\\Straße", "Grüße", "C:\\Straße"},
    };
    const std::string file = Path("encoded.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        WriteFile(file, std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                            "\"?>\r\n<MavoConfig><BTSettings>" + c.bt +
                            "</BTSettings><SignalControl><SCNr>1</SCNr><VELXServer>" + c.server +
                            "</VELXServer></SignalControl></MavoConfig>\r\n");
        TSC_XMLData data = Defaults(file, 1);
        EXPECT_EQ(client_.ReadConfigurationFile(data, false), 1);
        EXPECT_EQ(data.FBTSettings, c.btUtf8);
        EXPECT_EQ(data.FVELXServer, c.serverUtf8);
        EXPECT_EQ(client_.ReadBTSettings(file), c.btUtf8);

        // A write keeps the other content and stores everything as UTF-8.
        TSC_XMLData other = WriteRecord(file, 2);
        other.FBTSettings = "neu ü";
        ASSERT_EQ(client_.WriteConfigurationFile(&other), 1);
        const std::string written = ReadFile(file);
        EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << written;
        data = Defaults(file, 1);
        EXPECT_EQ(client_.ReadConfigurationFile(data, false), 1);
        EXPECT_EQ(data.FVELXServer, c.serverUtf8);
        EXPECT_EQ(data.FBTSettings, "neu ü");
    }
    EXPECT_TRUE(log_.empty());
}

// Only direct children of the root count, found by name in any letter case and with any prefix;
// the first one wins even when empty, and a missing file gives the empty string.
TEST_F(ConfigFile, ReadBTSettingsTakesTheFirstOnTheRoot) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<MavoConfig/>", ""},
        {"<MavoConfig><VELXServerMode>0</VELXServerMode></MavoConfig>", ""},
        {"<MavoConfig><Zentrale><BTSettings>deep</BTSettings></Zentrale></MavoConfig>", ""},
        {"<MavoConfig><VELXServerMode>0</VELXServerMode><BTSettings>one</BTSettings>"
         "<BTSettings>two</BTSettings></MavoConfig>",
         "one"},
        {"<MavoConfig><BTSettings/><BTSettings>two</BTSettings></MavoConfig>", ""},
        {"<X><b:btsettings xmlns:b='urn:b'>v6;1</b:btsettings></X>", "v6;1"},
    };
    const std::string file = Path("bt.xml");
    EXPECT_EQ(client_.ReadBTSettings(Path("missing.xml")), "");
    for (const auto& [xml, expected] : cases) {
        SCOPED_TRACE(xml);
        WriteFile(file, xml);
        EXPECT_EQ(client_.ReadBTSettings(file), expected);
        EXPECT_FALSE(client_.XMLDoc.Active());
    }
    EXPECT_TRUE(log_.empty());
}

// --- Files kept between reads
// ---------------------------------------------------------------------

// A network's file holds every controller's entry, and each controller reads the file: each must
// get what a read of its own would give, in any order.
TEST_F(ConfigFile, EachControllerOfASharedFileReadsItsOwnEntries) {
    // 300 entries plus one shared by 301 and 302; controller 7 has a second entry after controller
    // 150's, and the mode stands behind all entries yet applies to each.
    constexpr uint32_t kControllers = 300;
    std::string xml = "<MavoConfig><BTSettings>bt</BTSettings>";
    for (uint32_t n = 1; n <= kControllers; ++n) {
        xml += "<SignalControl><SCNr>" + std::to_string(n) + "</SCNr><FNr>" +
               std::to_string(1000 + n) + "</FNr></SignalControl>";
        // A second entry of controller 7 later on: its values count too.
        if (n == 150)
            xml += "<SignalControl><SCNr>7</SCNr><RelKnoten>9</RelKnoten></SignalControl>";
    }
    // One entry for two controllers, and a global element behind the controllers.
    xml += "<SignalControl><SCNr>301</SCNr><SCNr> 302 </SCNr><ZNr>4</ZNr></SignalControl>"
           "<VELXServerMode>1</VELXServerMode></MavoConfig>";
    const std::string file = Path("network.xml");
    WriteFile(file, xml);
    // With files kept, the file is parsed once and the parse serves each read below.
    client_.KeepConfigurationFiles(true);
    // Read from 302 down to 1, against the file order; n is unsigned, and the loop ends when it
    // drops to 0.
    for (uint32_t n = kControllers + 2; n >= 1; --n) {
        SCOPED_TRACE(n);
        TSC_XMLData data = Dirty(file, n);
        ASSERT_EQ(client_.ReadConfigurationFile(data, false), 1);
        TSC_XMLData expected = Defaults(file, n);
        expected.FBTSettings = "bt";
        expected.FVELXServerMode = osmWebservice;
        if (n <= kControllers) expected.FFNr = static_cast<int32_t>(1000 + n);
        if (n == 7) expected.FRelKnoten = 9;
        if (n > kControllers) expected.FZNr = 4;
        EXPECT_EQ(Describe(data), Describe(expected));
    }
    // A controller without an entry reads only what applies to all.
    TSC_XMLData none = Dirty(file, 999);
    ASSERT_EQ(client_.ReadConfigurationFile(none, false), 1);
    TSC_XMLData expected = Defaults(file, 999);
    expected.FBTSettings = "bt";
    expected.FVELXServerMode = osmWebservice;
    EXPECT_EQ(Describe(none), Describe(expected));
    EXPECT_TRUE(log_.empty());
}

// A read after the file has changed gives what the file says now, also when the change keeps its
// size, and when this client wrote it within the time stamp's resolution.
TEST_F(ConfigFile, AFileChangedBetweenReadsIsReadAgain) {
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> change;
    };
    const auto text = [](const char* fnr, const char* bt) {
        return std::string("<MavoConfig><BTSettings>") + bt +
               "</BTSettings><SignalControl><SCNr>7</SCNr><FNr>" + fnr +
               "</FNr></SignalControl></MavoConfig>";
    };
    const std::vector<Case> cases = {
        {"a longer text", [&](const std::string& f) { WriteFile(f, text("4444", "bt-2")); }},
        {"the same size at another time",
         [&](const std::string& f) {
             // Replacing bt-1 by bt-2 keeps the byte count; the write time is then moved one
             // second past the old one.
             const auto time = fs::last_write_time(f);
             std::string bytes = ReadFile(f);
             bytes.replace(bytes.find("bt-1"), 4, "bt-2");
             WriteFile(f, bytes);
             fs::last_write_time(f, time + std::chrono::seconds(1));
         }},
        {"written by this client, the same size and time",
         [&](const std::string& f) {
             // Size and time both end up as they were when the file was kept, yet the next read
             // must give bt-2.
             const auto time = fs::last_write_time(f);
             ASSERT_TRUE(client_.WriteBTSettings(f, "bt-2"));
             // The writer's text keeps the reader's size: set it back to the old time.
             fs::last_write_time(f, time);
         }},
        {"the file removed", [&](const std::string& f) { fs::remove(f); }},
    };
    client_.KeepConfigurationFiles(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path(std::string(c.name) + ".xml");
        // Written once through the client, so that its own writes keep the size.
        WriteFile(file, text("3", "bt-1"));
        ASSERT_TRUE(client_.WriteBTSettings(file, "bt-1"));
        TSC_XMLData before = Dirty(file, 7);
        ASSERT_EQ(client_.ReadConfigurationFile(before, false), 1);
        EXPECT_EQ(before.FBTSettings, "bt-1");
        ASSERT_EQ(client_.ReadBTSettings(file), "bt-1");
        const std::uintmax_t size = fs::file_size(file);
        c.change(file);
        // Only the two "same size" cases must keep the byte count.
        if (std::string(c.name).find("same size") != std::string::npos)
            ASSERT_EQ(fs::file_size(file), size);
        const bool removed = !fs::exists(file);
        // A removed file reads as missing: empty panel string, and result 1 below.
        EXPECT_EQ(client_.ReadBTSettings(file), removed ? "" : "bt-2");
        TSC_XMLData after = Dirty(file, 7);
        ASSERT_EQ(client_.ReadConfigurationFile(after, false), 1);
        EXPECT_EQ(after.FBTSettings, removed ? "" : "bt-2");
    }
    EXPECT_TRUE(log_.empty());
}

// Files are kept only when asked to, and until they are forgotten; an unreadable one never. A
// mark on what a read gave tells whether the next read gives the same parse.
TEST_F(ConfigFile, FilesAreKeptOnlyWhenAskedToAndUntilForgotten) {
    TConfigFileCache files;
    const std::string file = Path("kept.xml");
    WriteFile(file, "<MavoConfig><BTSettings>a</BTSettings></MavoConfig>");
    // const_cast plants a marker in the parse Get returned; if the next Get hands back the same
    // parse the marker is still there, while a fresh parse has lost it.
    const auto mark = [&](const std::string& name) {
        const_cast<TParsedConfigFile&>(files.Get(name)).Reason = "marked";
    };
    const auto marked = [&](const std::string& name) { return files.Get(name).Reason == "marked"; };
    mark(file);
    EXPECT_FALSE(marked(file)) << "read again without keeping";
    files.SetKeep(true);
    mark(file);
    EXPECT_TRUE(marked(file)) << "an unchanged file is parsed once";
    files.Clear();
    EXPECT_FALSE(marked(file));
    // After Clear, a fresh parse still holds the file's panel string.
    EXPECT_EQ(NodeText(ChildByName(files.Get(file).Doc.DocumentElement(), "BTSettings")), "a");
    mark(file);
    files.SetKeep(false);
    files.SetKeep(true);
    EXPECT_FALSE(marked(file)) << "switching keeping off forgets";
    // An unreadable file may become readable without any change of its size or time (its
    // access rights): it is read each time.
    const std::string broken = Path("broken.xml");
    WriteFile(broken, "<MavoConfig>");
    // An unreadable parse is not kept, since rights can change without size or time changing.
    EXPECT_EQ(files.Get(broken).Result, TLoadResult::Unreadable);
    mark(broken);
    EXPECT_FALSE(marked(broken));
    EXPECT_EQ(files.Get(Path("none.xml")).Result, TLoadResult::Missing);
}

// --- Writing ------------------------------------------------------------------------------------

TEST_F(ConfigFile, NewFileHasFixedOrderAndOneElementPerLine) {
    // The layout traced below: declaration, two-space indents, one element per line, < and &
    // escaped, the largest unsigned key as 4294967295, a negative ZNr written as it is, an empty
    // command as a self-closing element, and no data directory.
    const std::string file = Path("new.xml");
    TSC_XMLData data = WriteRecord(file, 4294967295u);
    data.FZNr = -2;
    data.FVELXServer.clear();
    data.FBTSettings = "v6;a<b&c";
    ASSERT_EQ(client_.WriteConfigurationFile(&data), 1);
    EXPECT_EQ(ReadFile(file), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<MavoConfig>\n"
                              "  <BTSettings>v6;a&lt;b&amp;c</BTSettings>\n"
                              "  <VELXServerMode>1</VELXServerMode>\n"
                              "  <Zentrale>\n"
                              "    <UseZentrale>true</UseZentrale>\n"
                              "    <ZentraleZNr>11</ZentraleZNr>\n"
                              "    <ZentraleFNr>12</ZentraleFNr>\n"
                              "  </Zentrale>\n"
                              "  <SignalControl>\n"
                              "    <SCNr>4294967295</SCNr>\n"
                              "    <ZNr>-2</ZNr>\n"
                              "    <FNr>3</FNr>\n"
                              "    <RelKnoten>4</RelKnoten>\n"
                              "    <VELXServerIP>host</VELXServerIP>\n"
                              "    <VELXServerPort>9100</VELXServerPort>\n"
                              "    <JavaMaxHeapSize>256</JavaMaxHeapSize>\n"
                              "    <VELXServer />\n"
                              "  </SignalControl>\n"
                              "</MavoConfig>\n");
    // Only the target exists afterwards: no temporary file is left.
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"new.xml"});
    EXPECT_TRUE(log_.empty());
    EXPECT_FALSE(client_.XMLDoc.Active());
}

// An empty panel string writes no BTSettings element and the central then follows the controller;
// with the use flag false both central numbers are still written.
TEST_F(ConfigFile, NewFileWithEmptyPanelStringPutsTheCentralLast) {
    const std::string file = Path("new.xml");
    TSC_XMLData data = WriteRecord(file, 5);
    data.FBTSettings.clear();
    data.FZentrale = false;
    data.FVELXServerMode = osmFile;
    ASSERT_EQ(client_.WriteConfigurationFile(&data), 1);
    const FileTree tree = ReadTree(file);
    EXPECT_EQ(tree.root, "MavoConfig");
    EXPECT_EQ(tree.children, "VELXServerMode=0," + WrittenControl(5) +
                                 ",Zentrale{UseZentrale=false,ZentraleZNr=11,ZentraleFNr=12}");
}

TEST_F(ConfigFile, WriteMergesIntoExistingFiles) {
    struct Case {
        const char* name;
        std::string xml;
        uint32_t scnr;
        std::string children; // expected, as Compact shows them
    };
    const std::string sc3 = "<SignalControl><SCNr>3</SCNr><ZNr>30</ZNr></SignalControl>";
    const std::string sc3Compact = "SignalControl{SCNr=3,ZNr=30}";
    // The long case traced: first panel string, mode and central change in place, the central's
    // address and data directory replaced by the three written children; controller 3's entry is
    // rewritten without its Extra; entries after it, the key "bad" and a second controller 3
    // included, stay. With two leading panel strings, a and b both become bt and the missing mode
    // and central land between them.
    const std::vector<Case> cases = {
        {"controller appended behind the others", "<MavoConfig>" + sc3 + "</MavoConfig>", 5,
         "BTSettings=bt,VELXServerMode=1," + kWrittenZentrale + "," + sc3Compact + "," +
             WrittenControl(5)},
        {"root without children", "<MavoConfig/>", 5,
         "BTSettings=bt,VELXServerMode=1," + kWrittenZentrale + "," + WrittenControl(5)},
        {"root name kept", "<Other>" + sc3 + "</Other>", 5,
         "BTSettings=bt,VELXServerMode=1," + kWrittenZentrale + "," + sc3Compact + "," +
             WrittenControl(5)},
        {"controller rewritten in place; central children replaced; later elements untouched",
         "<MavoConfig><BTSettings>old</BTSettings><VELXServerMode>0</VELXServerMode>"
         "<Zentrale><UseZentrale>false</UseZentrale><VELXServerIP>zhost</VELXServerIP>"
         "<DataDir>d</DataDir></Zentrale>"
         "<SignalControl><SCNr>2</SCNr><ZNr>20</ZNr></SignalControl>"
         "<SignalControl><ZNr>30</ZNr><SCNr>3</SCNr><Extra>x</Extra></SignalControl>"
         "<SignalControl><SCNr>bad</SCNr></SignalControl>"
         "<Zentrale><DataDir>later</DataDir></Zentrale><BTSettings>later</BTSettings>"
         "<VELXServerMode>0</VELXServerMode><SignalControl><SCNr>3</SCNr></SignalControl>"
         "</MavoConfig>",
         3,
         "BTSettings=bt,VELXServerMode=1," + kWrittenZentrale + ",SignalControl{SCNr=2,ZNr=20}," +
             WrittenControl(3) +
             ",SignalControl{SCNr=bad},Zentrale{DataDir=later},BTSettings=later,"
             "VELXServerMode=0,SignalControl{SCNr=3}"},
        {"elements after the controller are not visited, so the missing ones are inserted",
         "<MavoConfig>" + sc3 +
             "<BTSettings>old</BTSettings><VELXServerMode>0</VELXServerMode><Zentrale/>"
             "</MavoConfig>",
         3,
         "BTSettings=bt,VELXServerMode=1," + kWrittenZentrale + "," + WrittenControl(3) +
             ",BTSettings=old,VELXServerMode=0,Zentrale="},
        {"existing panel string, mode and central keep their places",
         "<MavoConfig><Zentrale/>" + sc3 +
             "<VELXServerMode>0</VELXServerMode><BTSettings>old</BTSettings></MavoConfig>",
         5,
         kWrittenZentrale + "," + sc3Compact + ",VELXServerMode=1,BTSettings=bt," +
             WrittenControl(5)},
        {"every panel string before the controller is set",
         "<MavoConfig><BTSettings>a</BTSettings><BTSettings>b</BTSettings></MavoConfig>", 5,
         "BTSettings=bt,VELXServerMode=1," + kWrittenZentrale + ",BTSettings=bt," +
             WrittenControl(5)},
        {"names found without regard to case, existing names kept",
         "<mavoconfig><btsettings>old</btsettings><VELXSERVERMODE>0</VELXSERVERMODE>"
         "<zentrale><x/></zentrale><signalcontrol><scnr>3</scnr></signalcontrol></mavoconfig>",
         3,
         "btsettings=bt,VELXSERVERMODE=1,zentrale{UseZentrale=true,ZentraleZNr=11,"
         "ZentraleFNr=12}," +
             WrittenControl(3, "signalcontrol")},
        {"namespace-prefixed controller found",
         "<c:MavoConfig xmlns:c='urn:c'><c:SignalControl><c:SCNr>3</c:SCNr></c:SignalControl>"
         "</c:MavoConfig>",
         3,
         "BTSettings=bt,VELXServerMode=1," + kWrittenZentrale + "," +
             WrittenControl(3, "c:SignalControl")},
        {"key matched in its low 32 bits",
         "<MavoConfig><SignalControl><SCNr>4294967299</SCNr></SignalControl></MavoConfig>", 3,
         "BTSettings=bt,VELXServerMode=1," + kWrittenZentrale + "," + WrittenControl(3)},
    };
    // Each case rewrites merge.xml, and the listing proves no temporary or backup file was left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        const std::string file = Path("merge.xml");
        WriteFile(file, c.xml);
        const TSC_XMLData data = WriteRecord(file, c.scnr);
        ASSERT_EQ(client_.WriteConfigurationFile(&data), 1);
        EXPECT_EQ(ReadTree(file).children, c.children);
        EXPECT_TRUE(log_.empty());
        EXPECT_EQ(Entries(dir_), std::vector<std::string>{"merge.xml"});
        EXPECT_FALSE(client_.XMLDoc.Active());
    }
}

TEST_F(ConfigFile, WriteKeepsCommentsOfTheUser) {
    const std::string file = Path("comments.xml");
    WriteFile(file, "<MavoConfig><!-- Kreuzung Nord -->"
                    "<SignalControl><SCNr>3</SCNr></SignalControl></MavoConfig>");
    const TSC_XMLData data = WriteRecord(file, 3);
    ASSERT_EQ(client_.WriteConfigurationFile(&data), 1);
    // The user's comment survives the merge as well as the rewritten controller.
    EXPECT_NE(ReadFile(file).find("<!-- Kreuzung Nord -->"), std::string::npos);
    EXPECT_EQ(ReadTree(file).children,
              "BTSettings=bt,VELXServerMode=1," + kWrittenZentrale + "," + WrittenControl(3));
}

TEST_F(ConfigFile, RoundTripOfEveryWrittenField) {
    const std::string file = Path("round.xml");
    TSC_XMLData first = WriteRecord(file, 1);
    first.FRelKnoten = -7;
    first.FVELXServerIP = "10.0.0.1";
    first.FVELXServer = "javaw -jar \"C:\\Programme\\Zolquin.jar\" & <x>";
    // 4000000000 is above the largest signed 32-bit number, so the key must be written and read as
    // unsigned.
    TSC_XMLData second = Dirty(file, 4000000000u);
    second.FZentraleDataDir.clear(); // never written
    second.FVELXServerMode = osmFile;
    second.FZentrale = false;
    second.FBTSettings = "v6;1;2;\"ä\"";
    ASSERT_EQ(client_.WriteConfigurationFile(&first), 1);
    ASSERT_EQ(client_.WriteConfigurationFile(&second), 1);

    // Per-controller fields come from each controller's element, the global ones from the last
    // write.
    TSC_XMLData expected = first;
    expected.FVELXServerMode = second.FVELXServerMode;
    expected.FZentrale = second.FZentrale;
    expected.FZentraleZNr = second.FZentraleZNr;
    expected.FZentraleFNr = second.FZentraleFNr;
    expected.FBTSettings = second.FBTSettings;
    TSC_XMLData read = Defaults(file, 1);
    EXPECT_EQ(client_.ReadConfigurationFile(read, false), 1);
    EXPECT_EQ(Describe(read), Describe(expected));
    read = Defaults(file, 4000000000u);
    EXPECT_EQ(client_.ReadConfigurationFile(read, false), 1);
    EXPECT_EQ(Describe(read), Describe(second));

    // Empty texts are written as empty elements and read back as "no value".
    TSC_XMLData empty = WriteRecord(file, 1);
    empty.FVELXServerIP.clear();
    empty.FVELXServer.clear();
    empty.FBTSettings.clear();
    ASSERT_EQ(client_.WriteConfigurationFile(&empty), 1);
    read = Defaults(file, 1);
    EXPECT_EQ(client_.ReadConfigurationFile(read, false), 1);
    // An empty server address reads back as its default kLocalHostName, while the empty command
    // and panel string stay empty.
    empty.FVELXServerIP = kLocalHostName;
    EXPECT_EQ(Describe(read), Describe(empty));
    EXPECT_TRUE(log_.empty());
}

// Without a record: result 0 and no file created.
TEST_F(ConfigFile, WriteWithoutRecordFails) {
    EXPECT_EQ(client_.WriteConfigurationFile(nullptr), 0);
    EXPECT_TRUE(Entries(dir_).empty());
    EXPECT_FALSE(client_.XMLDoc.Active());
}

// The bad key sits in an entry before controller 7, so the writer meets it while searching; it
// refuses the whole write, leaves the file byte for byte and names the key with its text as
// written.
TEST_F(ConfigFile, WriteStopsAtAnUnconvertibleKeyLeavingTheFile) {
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"", ""}, {"x", "x"}, {"3;4", "3;4"}};
    const std::string file = Path("badkey.xml");
    for (const auto& [key, shown] : keys) {
        SCOPED_TRACE(key);
        log_.clear();
        const std::string xml = "<MavoConfig><BTSettings>old</BTSettings><SignalControl><SCNr>" +
                                key + "</SCNr></SignalControl><SignalControl><SCNr>7</SCNr>" +
                                "</SignalControl></MavoConfig>";
        WriteFile(file, xml);
        const TSC_XMLData data = WriteRecord(file, 7);
        EXPECT_EQ(client_.WriteConfigurationFile(&data), 0);
        EXPECT_EQ(ReadFile(file), xml);
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_EQ(log_[0].level, lltError);
        EXPECT_EQ(log_[0].text, ValueError(file, "SignalControl/SCNr", shown));
        EXPECT_EQ(Entries(dir_), std::vector<std::string>{"badkey.xml"});
        EXPECT_FALSE(client_.XMLDoc.Active());
    }
}

// For both writers the unreadable file is kept as .bak, a fresh file is written and one warning
// names the backup; the old .bak is removed first so each round makes its own.
TEST_F(ConfigFile, UnreadableFileIsReplacedAndKeptAsBackup) {
    const std::string broken = "<MavoConfig><BTSettings>hand edit</MavoConfig>";
    const std::string file = Path("broken.xml");
    const std::vector<std::pair<const char*, std::function<bool()>>> writes = {
        {"WriteConfigurationFile",
         [&] {
             const TSC_XMLData data = WriteRecord(file, 5);
             return client_.WriteConfigurationFile(&data) == 1;
         }},
        {"WriteBTSettings", [&] { return client_.WriteBTSettings(file, "bt"); }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        log_.clear();
        fs::remove(file + ".bak");
        WriteFile(file, broken);
        ASSERT_TRUE(write());
        EXPECT_EQ(ReadFile(file + ".bak"), broken);
        EXPECT_EQ(ReadTree(file).root, "MavoConfig");
        EXPECT_EQ(client_.ReadBTSettings(file), "bt");
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_EQ(log_[0].level, lltWarning);
        EXPECT_EQ(log_[0].text, ReplacedWarning(file));
        EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"broken.xml", "broken.xml.bak"}));
    }
    // The last round, WriteBTSettings, started from a fresh file, so only its panel string is in
    // it.
    EXPECT_EQ(ReadTree(file).children, "BTSettings=bt");
}

// A file refused for its depth is well-formed and the user's: no write replaces it, not even
// with a copy kept.
TEST_F(ConfigFile, FileRefusedForItsDepthIsNeverOverwritten) {
    const std::string file = Path("deep.xml");
    const std::string content = Nested(kMaxXMLDepth, "SignalControl");
    const std::vector<std::pair<const char*, std::function<bool()>>> writes = {
        {"WriteConfigurationFile",
         [&] {
             const TSC_XMLData data = WriteRecord(file, 7);
             return client_.WriteConfigurationFile(&data) == 1;
         }},
        {"WriteBTSettings", [&] { return client_.WriteBTSettings(file, "bt"); }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        log_.clear();
        WriteFile(file, content);
        EXPECT_FALSE(write());
        EXPECT_EQ(ReadFile(file), content);
        EXPECT_EQ(Entries(dir_), std::vector<std::string>{"deep.xml"});
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_EQ(log_[0].level, lltError);
        EXPECT_EQ(log_[0].text, support::Tr("Die Konfigurationsdatei wird nicht überschrieben") +
                                    "(" + file +
                                    "): " + DepthReason(2 + static_cast<int>(kMaxXMLDepth)));
        EXPECT_FALSE(client_.XMLDoc.Active());
    }
}

// A directory with a child inside stands at the backup's name, so no backup file can take it; each
// writer then fails with one error line and leaves the file as it was.
TEST_F(ConfigFile, UnreadableFileStaysWhenItsBackupCannotBeMade) {
    const std::string broken = "not xml";
    const std::string file = Path("broken.xml");
    WriteFile(file, broken);
    fs::create_directory(file + ".bak");
    fs::create_directory(file + ".bak/keep");
    const TSC_XMLData data = WriteRecord(file, 5);
    EXPECT_EQ(client_.WriteConfigurationFile(&data), 0);
    EXPECT_FALSE(client_.WriteBTSettings(file, "bt"));
    EXPECT_EQ(ReadFile(file), broken);
    ASSERT_EQ(log_.size(), 2u);
    for (const LogLine& line : log_) {
        EXPECT_EQ(line.level, lltError);
        EXPECT_EQ(line.text.rfind(
                      support::Tr("Die nicht lesbare Konfigurationsdatei konnte nicht gesichert "
                                  "werden") +
                          "(" + file + "): ",
                      0),
                  0u)
            << line.text;
    }
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"broken.xml", "broken.xml.bak"}));
}

// "OK" in the dialog on a file with unusable values: the record's values go where the reader
// takes them from, everything else keeps its text, and the old file is kept beside it.
TEST_F(ConfigFile, WriteIntoAFileWithUnusableValuesChangesOnlyTheRecordsValues) {
    const std::string file = Path("half.xml");
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MavoConfig>\n  <!-- von Hand -->\n"
        "  <BTSettings>alt</BTSettings>\n  <VELXServerMode>webservice</VELXServerMode>\n"
        "  <Zentrale><UseZentrale>false</UseZentrale><ZentraleZNr>11</ZentraleZNr>"
        "<VELXServerIP>zentral</VELXServerIP><DataDir>/daten</DataDir></Zentrale>\n"
        "  <SignalControl><SCNr>3</SCNr><ZNr>x</ZNr></SignalControl>\n"
        "  <SignalControl><SCNr>7</SCNr><ZNr>5</ZNr><FNr>abc</FNr><RelKnoten></RelKnoten>"
        "<Extra>bleibt</Extra><VELXServerMode>1</VELXServerMode></SignalControl>\n"
        "  <SignalControl><SCNr>zz</SCNr></SignalControl>\n</MavoConfig>\n";
    WriteFile(file, xml);

    // As the dialog does: read leniently, change some values, write.
    TSC_XMLData data = Defaults(file, 7);
    std::vector<TConfigFault> faults;
    ASSERT_EQ(client_.ReadConfigurationFile(data, false, faults), 1);
    // Faults in file order: the root's mode word, controller 7's FNr and empty RelKnoten, the last
    // entry's key zz; controller 3's ZNr x is absent, since only another entry's key is read.
    ASSERT_EQ(faults, (std::vector<TConfigFault>{{"VELXServerMode", "webservice"},
                                                 {"SignalControl/FNr", "abc"},
                                                 {"SignalControl/RelKnoten", ""},
                                                 {"SignalControl/SCNr", "zz", true}}));
    EXPECT_EQ(data.FZNr, 5);
    // Controller 7 names no server address, so the central's "zentral" applies.
    EXPECT_EQ(data.FVELXServerIP, "zentral");
    data.FFNr = 12;
    data.FBTSettings = "neu";
    data.FZentrale = true;
    data.FJavaMaxHeapSize = 256;
    data.FVELXServerMode = osmFile;
    log_.clear();
    ASSERT_EQ(client_.WriteConfigurationFile(&data), 1);

    EXPECT_EQ(ReadFile(file + ".bak"), xml);
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"half.xml", "half.xml.bak"}));
    // Traced: panel string, mode and use flag get the record's values; the central keeps its
    // address and data directory and gains ZentraleFNr 0; controller 7 keeps its empty RelKnoten,
    // Extra and own mode 1 and gains the four server elements, the port at its default 9081; the
    // other entries stay.
    EXPECT_EQ(ReadTree(file).children,
              "BTSettings=neu,VELXServerMode=0,"
              "Zentrale{UseZentrale=true,ZentraleZNr=11,VELXServerIP=zentral,DataDir=/daten,"
              "ZentraleFNr=0},"
              "SignalControl{SCNr=3,ZNr=x},"
              "SignalControl{SCNr=7,ZNr=5,FNr=12,RelKnoten=,Extra=bleibt,VELXServerMode=1,"
              "VELXServerIP=zentral,VELXServerPort=9081,JavaMaxHeapSize=256,VELXServer=},"
              "SignalControl{SCNr=zz}");
    EXPECT_NE(ReadFile(file).find("<!-- von Hand -->"), std::string::npos);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].level, lltWarning);
    std::string kept = support::Tr("Die alte Datei ist als '%s' erhalten");
    kept.replace(kept.find("%s"), 2, file + ".bak");
    EXPECT_EQ(log_[0].text,
              support::Tr("Die Konfigurationsdatei mit ungültigen Werten wurde geändert") + "(" +
                  file + "): " + kept);

    // Read again: the record's values, and only what the record did not touch is still unusable.
    TSC_XMLData again = Defaults(file, 7);
    ASSERT_EQ(client_.ReadConfigurationFile(again, false, faults), 1);
    // The read gives back exactly the record: the root mode 0 now stands before the controller's 1
    // and wins.
    EXPECT_EQ(Describe(again), Describe(data));
    EXPECT_EQ(faults, (std::vector<TConfigFault>{{"SignalControl/RelKnoten", ""},
                                                 {"SignalControl/SCNr", "zz", true}}));

    // A relative node the record changes is written after all.
    data.FRelKnoten = 2;
    ASSERT_EQ(client_.WriteConfigurationFile(&data), 1);
    ASSERT_EQ(client_.ReadConfigurationFile(again, false, faults), 1);
    EXPECT_EQ(again.FRelKnoten, 2);
    EXPECT_EQ(faults, (std::vector<TConfigFault>{{"SignalControl/SCNr", "zz", true}}));

    // Only unusable keys left: the record holds every value, the file is written as usual.
    log_.clear();
    // The old backup is removed so that the listing shows no new one is made.
    fs::remove(file + ".bak");
    ASSERT_EQ(client_.WriteConfigurationFile(&data), 1);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"half.xml"});
    EXPECT_FALSE(client_.XMLDoc.Active());
}

TEST_F(ConfigFile, AFileWithUnusableValuesStaysWhenItsBackupCannotBeMade) {
    const std::string xml = "<MavoConfig><SignalControl><SCNr>5</SCNr><RelKnoten/>"
                            "</SignalControl></MavoConfig>";
    const std::string file = Path("half.xml");
    WriteFile(file, xml);
    fs::create_directory(file + ".bak");
    fs::create_directory(file + ".bak/keep");
    const TSC_XMLData data = WriteRecord(file, 5);
    EXPECT_EQ(client_.WriteConfigurationFile(&data), 0);
    EXPECT_EQ(ReadFile(file), xml);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].level, lltError);
    EXPECT_EQ(log_[0].text.rfind(support::Tr("Die Konfigurationsdatei mit ungültigen Werten "
                                             "konnte nicht gesichert werden") +
                                     "(" + file + "): ",
                                 0),
              0u)
        << log_[0].text;
}

// Three targets that cannot be written: an existing directory, a path in a missing directory and
// an empty name; each writer fails with one save error and the listing stays as it was.
TEST_F(ConfigFile, SaveFailureLogsTheErrorAndLeavesNoTemporaryFile) {
    struct Case {
        const char* name;
        std::function<std::string()> prepare; // returns the target file
    };
    const std::vector<Case> cases = {
        {"target is a directory",
         [&] {
             fs::create_directory(Path("dir.xml"));
             return Path("dir.xml");
         }},
        {"directory missing", [&] { return Path("nowhere/cfg.xml"); }},
        {"empty file name", [] { return std::string(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        const std::string file = c.prepare();
        const std::vector<std::string> before = Entries(dir_);
        const TSC_XMLData data = WriteRecord(file, 5);
        EXPECT_EQ(client_.WriteConfigurationFile(&data), 0);
        EXPECT_FALSE(client_.WriteBTSettings(file, "bt"));
        ASSERT_EQ(log_.size(), 2u);
        for (const LogLine& line : log_) {
            EXPECT_EQ(line.level, lltError);
            EXPECT_EQ(line.text.rfind(SaveErrorPrefix(file), 0), 0u) << line.text;
        }
        EXPECT_EQ(Entries(dir_), before);
        EXPECT_FALSE(client_.XMLDoc.Active());
    }
}

// The directory allows no new files, so no temporary can stand beside the target; both writes
// still succeed with the file changed where it is. Skipped when this user ignores the rights.
TEST_F(ConfigFile, SaveIntoReadOnlyDirectoryWritesTheFileInPlace) {
    const std::string sub = Path("ro");
    fs::create_directory(sub);
    const std::string file = sub + "/cfg.xml";
    WriteFile(file, "<MavoConfig><BTSettings>old</BTSettings></MavoConfig>");
    fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);
    if (!ReadOnlyIsEnforced(sub)) GTEST_SKIP() << "this user may write into read-only folders";
    const TSC_XMLData data = WriteRecord(file, 5);
    EXPECT_EQ(client_.WriteConfigurationFile(&data), 1);
    EXPECT_TRUE(client_.WriteBTSettings(file, "bt"));
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(client_.ReadBTSettings(file), "bt");
    EXPECT_EQ(Entries(sub), std::vector<std::string>{"cfg.xml"});
    // Rights restored so that TearDown can remove the subdirectory.
    fs::permissions(sub, fs::perms::owner_all);
}

TEST_F(ConfigFile, SaveKeepsHardLinksAccessRightsAndOwner) {
    const std::string file = Path("cfg.xml");
    const std::string other = Path("other-name.xml");
    WriteFile(file, "<MavoConfig><BTSettings>old</BTSettings></MavoConfig>");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Another owner, where this user may give files away.
    const bool chowned = ::chown(file.c_str(), 4321, 4322) == 0;
    // A copy with a single name, to cover a file without other links.
    const std::string single = Path("single.xml");
    fs::copy_file(file, single);
    // The owner 4321/4322 is set only where this user may give files away; otherwise the owner
    // checks below are skipped.
    if (chowned) {
        ASSERT_EQ(::chown(single.c_str(), 4321, 4322), 0);
    }
    // A second name for cfg.xml; a link count of 2 after the writes shows the same file was kept
    // rather than replaced by a new one.
    fs::create_hard_link(file, other);

    for (const std::string& f : {file, single}) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(client_.WriteBTSettings(f, "neu"));
        EXPECT_EQ(client_.ReadBTSettings(f), "neu");
        EXPECT_EQ(fs::status(f).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        if (chowned) {
            EXPECT_EQ(st.st_uid, 4321u);
            EXPECT_EQ(st.st_gid, 4322u);
        }
    }
    EXPECT_EQ(client_.ReadBTSettings(other), "neu") << "the other name sees the new content";
    EXPECT_EQ(fs::hard_link_count(file), 2u);
    EXPECT_TRUE(log_.empty());
    const std::vector<std::string> names = {"cfg.xml", "other-name.xml", "single.xml"};
    EXPECT_EQ(Entries(dir_), names) << "no temporary file is left";
}

// Only the root's first element child is examined: if it is no panel string a new one goes in
// front, even when one follows. A new file with an empty string gets no element at all, while an
// existing empty root gets an empty BTSettings.
TEST_F(ConfigFile, WriteBTSettingsPutsTheStringFirst) {
    struct Case {
        const char* name;
        const char* xml; // nullptr: no file
        std::string value;
        std::string children;
    };
    const std::vector<Case> cases = {
        {"new file", nullptr, "v6;1", "BTSettings=v6;1"},
        {"new file without a string", nullptr, "", ""},
        {"first child replaced", "<MavoConfig><BTSettings>old</BTSettings><Zentrale/></MavoConfig>",
         "new", "BTSettings=new,Zentrale="},
        {"first child emptied", "<MavoConfig><BTSettings>old</BTSettings></MavoConfig>", "",
         "BTSettings="},
        {"first child found without regard to case",
         "<MavoConfig><btSETTINGS>old</btSETTINGS></MavoConfig>", "new", "btSETTINGS=new"},
        {"inserted before another first child even if one follows",
         "<MavoConfig><VELXServerMode>0</VELXServerMode><BTSettings>old</BTSettings>"
         "</MavoConfig>",
         "new", "BTSettings=new,VELXServerMode=0,BTSettings=old"},
        {"root without children", "<MavoConfig/>", "new", "BTSettings=new"},
        {"root with only a comment", "<MavoConfig><!-- c --></MavoConfig>", "new",
         "BTSettings=new"},
        {"root without children and an empty string", "<MavoConfig></MavoConfig>", "",
         "BTSettings="},
    };
    const std::string file = Path("bt.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (c.xml) WriteFile(file, c.xml);
        EXPECT_TRUE(client_.WriteBTSettings(file, c.value));
        const FileTree tree = ReadTree(file);
        EXPECT_EQ(tree.root, "MavoConfig");
        EXPECT_EQ(tree.children, c.children);
        EXPECT_EQ(client_.ReadBTSettings(file), c.value);
        EXPECT_EQ(Entries(dir_), std::vector<std::string>{"bt.xml"});
        EXPECT_FALSE(client_.XMLDoc.Active());
    }
    EXPECT_TRUE(log_.empty());
}

} // namespace
