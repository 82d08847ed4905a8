#include "RunInfo.h"

#include <charconv>

namespace simhost {

namespace {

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
    add("seed", info.seed ? std::to_string(*info.seed) : std::string());
    add("duration", CsvNumberText(info.duration));
    add("warm_up", CsvNumberText(info.warmUp));
    add("steps", std::to_string(info.steps));
    add("planned_steps", std::to_string(info.plannedSteps));
    add("outcome", info.outcome);
    add("exit_code", info.exitCode ? std::to_string(*info.exitCode) : std::string());
    add("first_error", info.firstError);
    return KeyValuesCsv(values);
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
        if (!v || *v < 0) throw bad(key);
        *target = *v;
    }
    info.outcome = values.Get("outcome");
    if (info.outcome != "complete" && info.outcome != "partial" && info.outcome != "failed")
        throw CsvError(values.Where(file, "outcome") + ": the outcome \"" + info.outcome +
                       "\" is none of complete, partial, failed");
    if (!values.Get("exit_code").empty()) {
        info.exitCode = Whole<int>(values.Get("exit_code"));
        if (!info.exitCode) throw bad("exit_code");
    }
    info.firstError = values.Get("first_error");
    return info;
}

} // namespace simhost
