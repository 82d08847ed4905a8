// Fuzz harness of the scenario editing behind "simhost edit --write": any text as the scenario
// file, one fixed edit of controller 1 (group 1 renamed, 2 renumbered to 9, 3 deleted, 40 added).
// Whenever the edit is accepted, the result must hold exactly that edit and leave every other
// controller as it was.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target. Built without libFuzzer
// (SIMHOST_EDIT_FUZZ_REPLAY), its main runs the seed files given on the command line and a fixed
// number of deterministic mutations of them.
#include "simhost/Edit.h"
#include "simhost/Scenario.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

long gAccepted = 0;                  // edits that went through and were checked
const std::string* gInput = nullptr; // the input being checked, kept when it fails

simhost::EditResult TheEdit() {
    simhost::EditResult result;
    result.announcedDataFile = "k1.xml";
    result.dataFile1 = "k1.xml";
    simhost::EditedGroup renamed{1, 1, "Eins & <neu>", "alt", {}, {}};
    renamed.after.amber = 4;
    simhost::EditedGroup renumbered{2, 9, "", "", {}, {}};
    simhost::EditedGroup deleted{3, 0, "", "", {}, {}};
    simhost::EditedGroup added{0, 40, "Neu", "", {}, {3, 0, 5, 0, 2, 0}};
    result.groups = {renamed, renumbered, deleted, added};
    return result;
}

void Check(bool ACondition, const char* AWhat) {
    if (ACondition) return;
    std::fprintf(stderr, "simhost edit fuzz: %s\n", AWhat);
    if (gInput) {
        std::ofstream out("simhost-edit-fuzz-finding.xml", std::ios::binary);
        out << *gInput;
        std::fprintf(stderr, "input kept in simhost-edit-fuzz-finding.xml\n");
    }
    std::abort();
}

const simhost::ScenarioController* Find(const simhost::Scenario& AScenario, int32_t ANumber) {
    for (const auto& c : AScenario.controllers)
        if (c.number == ANumber) return &c;
    return nullptr;
}

std::vector<int32_t> Numbers(const simhost::ScenarioController& AController) {
    std::vector<int32_t> numbers;
    for (const auto& sg : AController.signalGroups)
        numbers.push_back(sg.number);
    return numbers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    gInput = &text;
    static const simhost::EditResult edit = TheEdit();
    std::string edited;
    try {
        edited = simhost::ApplyEdit(text, "fuzz.xml", 1, edit);
    } catch (const simhost::ScenarioError&) {
        return 0;
    }
    simhost::Scenario before;
    try {
        before = simhost::ParseScenario(text, "fuzz.xml");
    } catch (const simhost::ScenarioError&) {
        return 0; // an invalid input that the edit happened to mend: nothing to compare with
    }
    const simhost::Scenario after = simhost::ParseScenario(edited, "fuzz.xml");
    ++gAccepted;
    Check(after.controllers.size() == before.controllers.size(), "controllers lost or gained");
    for (const auto& c : before.controllers) {
        const simhost::ScenarioController* changed = Find(after, c.number);
        Check(changed != nullptr, "a controller disappeared");
        if (c.number != 1) {
            Check(Numbers(*changed) == Numbers(c), "another controller changed");
            continue;
        }
        std::vector<int32_t> expected;
        for (int32_t n : Numbers(c))
            if (n != 3) expected.push_back(n == 2 ? 9 : n);
        expected.push_back(40);
        Check(Numbers(*changed) == expected, "signal groups not edited as asked");
        if (const auto* one = changed->FindSignalGroup(1)) {
            Check(one->name == "Eins & <neu>", "name not written");
            Check(one->amber == 4, "amber not written");
        }
        Check(changed->FindSignalGroup(40)->name == "Neu", "new group without its name");
    }
    return 0;
}

#ifdef SIMHOST_EDIT_FUZZ_REPLAY
// Usage: simhost_edit_fuzz ROUNDS SEED_FILE...
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROUNDS SEED_FILE...\n", argv[0]);
        return 2;
    }
    const long rounds = std::strtol(argv[1], nullptr, 10);
    static const char* kFragments[] = {"<SignalGroup number=\"3\"/>",
                                       "\"",
                                       "'",
                                       "<",
                                       ">",
                                       "/>",
                                       "<!-- -->",
                                       "&amp;",
                                       "\r\n",
                                       " number=\"2\"",
                                       "\xC3\xBC"};
    std::mt19937 random(20240514);
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::ostringstream seed;
        seed << in.rdbuf();
        const std::string original = seed.str();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(original.data()), original.size());
        for (long round = 0; round < rounds; ++round) {
            std::string text = original;
            for (int changes = 1 + static_cast<int>(random() % 3); changes > 0; --changes) {
                const std::size_t at = text.empty() ? 0 : random() % text.size();
                switch (random() % 3) {
                case 0:
                    text.insert(at, kFragments[random() % std::size(kFragments)]);
                    break;
                case 1:
                    text.erase(at, 1 + random() % 8);
                    break;
                default:
                    if (!text.empty()) text[at] = static_cast<char>(random());
                }
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        }
    }
    std::printf("simhost edit fuzz: %ld rounds per seed, %ld edits checked, no finding\n", rounds,
                gAccepted);
    return 0;
}
#endif
