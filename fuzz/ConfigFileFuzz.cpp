// The configuration file, in every encoding it is read in: the first byte of the input chooses
// how the rest is stored. A file that a write refuses to replace (one nested too deep) must stay
// as it was, byte for byte.
#include "server_client/StgMavoDM.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

std::string gDir;

std::string Utf16(const std::string& bytes, bool bigEndian) {
    std::string out;
    for (char c : bytes) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

std::string Stored(uint8_t how, const std::string& text) {
    switch (how % 8) {
    case 1:
        return "\xEF\xBB\xBF" + text;
    case 2:
        return "\xFF\xFE" + Utf16(text, false);
    case 3:
        return "\xFE\xFF" + Utf16(text, true);
    case 4:
        return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + text;
    case 5:
        return "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + text;
    case 6:
        return Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + text, false);
    case 7:
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + text;
    default:
        return text;
    }
}

std::string ReadBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether a write since the last look said it leaves the file as it is.
bool gRefused = false;

TDMStgMavo& Client() {
    static TDMStgMavo client;
    static const bool hooked = [] {
        client.SetOnLogMsg([](TLogLevelType, const std::string& AText) {
            if (AText.rfind("Die Konfigurationsdatei wird nicht überschrieben", 0) == 0)
                gRefused = true;
        });
        return true;
    }();
    (void)hooked;
    return client;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gDir = (std::filesystem::temp_directory_path() /
            ("mavo_fuzz_config_" + std::to_string(::getpid())))
               .string();
    std::filesystem::create_directories(gDir);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(gDir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    TDMStgMavo& client = Client();
    const std::string file = gDir + "/cfg.xml";
    const std::string stored =
        Stored(data[0], std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << stored;
    }
    TSC_XMLData record;
    record.FXMLDataFile = file;
    record.FSCNr = 7;
    client.ReadConfigurationFile(record, false);
    record.FXMLDataFile = file;
    client.ReadConfigurationFile(record, true);
    client.ReadBTSettings(file);
    // Writing into what was read, as the configuration library and the core do.
    record.FXMLDataFile = file;
    record.FSCNr = 5;
    gRefused = false;
    client.WriteConfigurationFile(&record);
    if (gRefused && ReadBytes(file) != stored) std::abort();
    gRefused = false;
    client.WriteBTSettings(file, "104;;4;60000");
    if (gRefused && ReadBytes(file) != stored) std::abort();
    return 0;
}
