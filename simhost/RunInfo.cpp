/*
 * Converts a RunInfo to run.csv's key-value text and back, digests file contents, and lists the
 * settings in which two runs differ. RunInfoCsv writes the keys in a fixed order through
 * KeyValuesCsv. ParseRunInfo reads them back through ParseKeyValues: an empty seed, number or exit
 * code keeps its default, and a value that fails its check throws a CsvError that names the key.
 * SettingDifferences compares the settings as text, so a setting left empty by either run never
 * counts as a difference.
 */
#include "RunInfo.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace simhost {

namespace {

// Succeeds only if the whole text is one integer of type T. Empty text, a leading '+' or space,
// trailing characters ("12x"), overflow ("4294967296" as uint32_t) or a minus sign for an unsigned
// T all give nullopt.
template <class T> std::optional<T> Whole(const std::string& text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::string RunInfoCsv(const RunInfo& info) {
    KeyValues values;
    auto add = [&](const char* key, std::string value) {
        values.entries.emplace_back(key, std::move(value));
    };
    add("scenario", info.scenario);
    // A missing seed is written as an empty value, which ParseRunInfo reads back as no seed;
    // exit_code is handled the same way.
    add("seed", info.seed ? std::to_string(*info.seed) : std::string());
    add("duration", CsvNumberText(info.duration));
    add("warm_up", CsvNumberText(info.warmUp));
    add("steps", std::to_string(info.steps));
    add("planned_steps", std::to_string(info.plannedSteps));
    add("outcome", info.outcome);
    add("exit_code", info.exitCode ? std::to_string(*info.exitCode) : std::string());
    add("first_error", info.firstError);
    add("interval", info.interval);
    add("steps_per_second", info.stepsPerSecond);
    add("scenario_digest", info.scenarioDigest);
    add("configuration_digest", info.configurationDigest);
    add("supply_digest", info.supplyDigest);
    add("simhost_version", info.version);
    return KeyValuesCsv(values);
}

std::string ContentDigest(const std::vector<std::string>& texts) {
    // These are the 64-bit FNV-1a offset basis and prime; each byte is XORed in first, then the
    // hash is multiplied.
    uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](std::string_view bytes) {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
    };
    for (const std::string& text : texts) {
        // Hashing each text's decimal length after it keeps a boundary from shifting: {"ab","c"}
        // hashes "ab2c1" and {"a","bc"} hashes "a1bc2".
        add(text);
        // Where one text ends and the next begins.
        add(std::to_string(text.size()));
    }
    // 16 hex digits plus the terminating null; "%016llx" pads with leading zeros, so the digest
    // always has 16 digits.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("fnv1a64:") + digits;
}

std::vector<SettingDifference> SettingDifferences(const RunInfo& run, const RunInfo& other,
                                                  bool periodOnly) {
    const auto settings = [](const RunInfo& info) {
        return std::vector<std::pair<const char*, std::string>>{
            {"duration", CsvNumberText(info.duration)},
            {"warm_up", CsvNumberText(info.warmUp)},
            {"interval", info.interval},
            {"steps_per_second", info.stepsPerSecond},
            {"scenario", info.scenario},
            {"scenario_digest", info.scenarioDigest},
            {"configuration_digest", info.configurationDigest},
            {"supply_digest", info.supplyDigest},
            {"simhost_version", info.version}};
    };
    // The first four entries (duration, warm_up, interval, steps_per_second) form the analysis
    // period, so reordering the list changes what periodOnly compares.
    constexpr std::size_t kPeriod = 4; // the first ones
    const auto mine = settings(run), theirs = settings(other);
    std::vector<SettingDifference> differences;
    // Each setting is compared only when both runs have a value, so a run.csv without a digest key
    // matches any digest.
    for (std::size_t i = 0; i < mine.size() && (!periodOnly || i < kPeriod); ++i)
        if (!mine[i].second.empty() && !theirs[i].second.empty() &&
            mine[i].second != theirs[i].second)
            differences.push_back({mine[i].first, mine[i].second, theirs[i].second});
    return differences;
}

RunInfo ParseRunInfo(const std::string& text, const std::string& file) {
    const KeyValues values = ParseKeyValues(text, file);
    auto bad = [&](const std::string& key) {
        return CsvError(values.Where(file, key) + ": the " + key + " \"" + values.Get(key) +
                        "\" is not usable");
    };
    RunInfo info;
    info.scenario = values.Get("scenario");
    if (!values.Get("seed").empty()) {
        info.seed = Whole<uint32_t>(values.Get("seed"));
        if (!info.seed) throw bad("seed");
    }
    // Duration and warm-up go through CsvNumber; a negative or unreadable value throws, and an
    // empty one keeps 0.0.
    for (auto [key, target] : {std::pair{"duration", &info.duration}, {"warm_up", &info.warmUp}}) {
        if (values.Get(key).empty()) continue;
        const std::optional<double> v = CsvNumber(values.Get(key));
        if (!v || *v < 0.0) throw bad(key);
        *target = *v;
    }
    for (auto [key, target] :
         {std::pair{"steps", &info.steps}, {"planned_steps", &info.plannedSteps}}) {
        if (values.Get(key).empty()) continue;
        const std::optional<int64_t> v = Whole<int64_t>(values.Get(key));
        // Counts must be whole and non-negative; "1.5" or "-3" throws.
        if (!v || *v < 0) throw bad(key);
        *target = *v;
    }
    info.outcome = values.Get("outcome");
    // Outcome is required: an empty value also throws here.
    if (info.outcome != "complete" && info.outcome != "partial" && info.outcome != "failed")
        throw CsvError(values.Where(file, "outcome") + ": the outcome \"" + info.outcome +
                       "\" is none of complete, partial, failed");
    if (!values.Get("exit_code").empty()) {
        info.exitCode = Whole<int>(values.Get("exit_code"));
        if (!info.exitCode) throw bad("exit_code");
    }
    info.firstError = values.Get("first_error");
    info.interval = values.Get("interval");
    info.stepsPerSecond = values.Get("steps_per_second");
    info.scenarioDigest = values.Get("scenario_digest");
    info.configurationDigest = values.Get("configuration_digest");
    info.supplyDigest = values.Get("supply_digest");
    info.version = values.Get("simhost_version");
    return info;
}

} // namespace simhost
