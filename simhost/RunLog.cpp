/*
 * Provides the two RunLog sources. ResultLog indexes an in-memory RunResult's timeline by
 * (controller, signal group) and reads its vectors directly. SpooledLog, as a RunRecorder, appends
 * each state change and mark to a chain of a BlockSpool. It reads them back through cursors that
 * follow each chain's blocks in the temporary file and then its unwritten block in memory. The
 * readers hold references into their log, and ResultLog into its RunResult, so these must outlive
 * every reader handed out.
 */
#include "RunLog.h"

#include "platform/Clock.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <type_traits>

namespace simhost {

namespace {

// Holds a reference, not a copy, of the vector; each Next copies one item out.
template <class T> class VectorReader final : public LogReader<T> {
  public:
    explicit VectorReader(const std::vector<T>& items) : items_(items) {}
    bool Next(T& item) override {
        if (next_ >= items_.size()) return false;
        item = items_[next_++];
        return true;
    }

  private:
    const std::vector<T>& items_;
    std::size_t next_ = 0;
};

// A null list stands for an unknown signal group and reads as empty.
class ChangeListReader final : public LogReader<StateChange> {
  public:
    explicit ChangeListReader(const std::vector<const StateChange*>* items) : items_(items) {}
    bool Next(StateChange& item) override {
        if (!items_ || next_ >= items_->size()) return false;
        item = *(*items_)[next_++];
        return true;
    }

  private:
    const std::vector<const StateChange*>* items_;
    std::size_t next_ = 0;
};

// Items travel as raw bytes through memcpy, hence the trivially-copyable requirement.
template <class T> class SpoolReader final : public LogReader<T> {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    SpoolReader(const BlockSpool& spool, std::size_t chain) : cursor_(spool, chain) {}
    bool Next(T& item) override { return cursor_.Next(&item); }

  private:
    BlockSpool::Cursor cursor_;
};

class EmptyReader final : public LogReader<StateChange> {
  public:
    bool Next(StateChange&) override { return false; }
};

// Blocks of about this size; a chain keeps one of them in memory.
constexpr std::size_t kBlockBytes = 4096;

// For example, a 24-byte item gives 170 items (4080 bytes) per block; an item larger than 4096
// bytes still gets one per block.
std::size_t ItemsPerBlock(std::size_t itemSize) {
    return std::max<std::size_t>(1, kBlockBytes / itemSize);
}

} // namespace

// Stores pointers into result.timeline, grouped per signal group while keeping timeline order; the
// timeline must not change afterwards.
ResultLog::ResultLog(const RunResult& result) : result_(result) {
    for (const StateChange& c : result.timeline)
        changes_[{c.controller, c.signalGroup}].push_back(&c);
}

std::unique_ptr<LogReader<StateChange>> ResultLog::Changes(int32_t controller,
                                                           int32_t signalGroup) const {
    const auto it = changes_.find({controller, signalGroup});
    return std::make_unique<ChangeListReader>(it == changes_.end() ? nullptr : &it->second);
}

std::unique_ptr<LogReader<DetectorMark>> ResultLog::DetectorMarks() const {
    return std::make_unique<VectorReader<DetectorMark>>(result_.detectorMarks);
}

std::unique_ptr<LogReader<TelegramMark>> ResultLog::TelegramMarks() const {
    return std::make_unique<VectorReader<TelegramMark>>(result_.telegramMarks);
}

BlockSpool::BlockSpool() : file_(std::tmpfile()) {
    // Some C libraries make it in the root of the drive, where a user may not write: then a file
    // of our own in the temporary folder, removed at the end.
    if (!file_) {
        std::error_code ec;
        // Tick count, this spool's address and a process-wide serial together keep names apart
        // between spools.
        static std::atomic<unsigned> serial{0};
        const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
        if (!ec) {
            ownPath_ = dir / ("simhost-" + std::to_string(platform::TickCountMs()) + "-" +
                              std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
                              std::to_string(serial++) + ".spool");
            file_ = std::fopen(ownPath_.string().c_str(), "w+b");
        }
    }
    // When both attempts fail, the spool stays usable, but Flush discards every block.
    good_ = file_ != nullptr;
}

// Only the fallback file is removed by name; a std::tmpfile file goes away when closed.
BlockSpool::~BlockSpool() {
    if (file_) std::fclose(file_);
    if (!ownPath_.empty()) {
        std::error_code ec;
        std::filesystem::remove(ownPath_, ec);
    }
}

std::size_t BlockSpool::AddChain(std::size_t itemSize) {
    Chain chain;
    chain.itemSize = itemSize;
    // The pending buffer holds exactly one full block; the returned number is the chain's index in
    // chains_.
    chain.pending.resize(ItemsPerBlock(itemSize) * itemSize);
    chains_.push_back(std::move(chain));
    return chains_.size() - 1;
}

// The chain must come from AddChain. Flushing as soon as the block fills keeps pendingCount below
// ItemsPerBlock after each call.
void BlockSpool::Append(std::size_t index, const void* item) {
    Chain& chain = chains_[index];
    std::memcpy(chain.pending.data() + chain.pendingCount * chain.itemSize, item, chain.itemSize);
    if (++chain.pendingCount == ItemsPerBlock(chain.itemSize)) Flush(chain);
}

// pendingCount is reset before the good_ check, so a failed spool keeps accepting items and drops
// them. Each block goes at the file's end with a -1 header, and the previous block's header is
// then patched to point to it. For example, with 4080-byte blocks, the first block lands at 0 and
// the second at 4088, and header 0 becomes 4088.
void BlockSpool::Flush(Chain& chain) {
    chain.pendingCount = 0;
    if (!good_) return;
    // A block: the offset of the next block of its chain (-1 for none yet), then the items.
    const int64_t none = -1, offset = size_;
    good_ = std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0 &&
            std::fwrite(&none, sizeof none, 1, file_) == 1 &&
            std::fwrite(chain.pending.data(), chain.pending.size(), 1, file_) == 1;
    if (good_ && chain.last >= 0)
        good_ = std::fseek(file_, static_cast<long>(chain.last), SEEK_SET) == 0 &&
                std::fwrite(&offset, sizeof offset, 1, file_) == 1;
    size_ += static_cast<int64_t>(sizeof none + chain.pending.size());
    if (chain.first < 0) chain.first = offset;
    chain.last = offset;
}

// Once a seek or read fails, good_ stays false and every later read fails; it is mutable because
// cursors read through a const spool.
bool BlockSpool::ReadAt(int64_t offset, void* data, std::size_t size) const {
    if (good_)
        good_ = std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0 &&
                std::fread(data, size, 1, file_) == 1;
    return good_;
}

// With no block written yet, the cursor reads only the chain's pending items.
BlockSpool::Cursor::Cursor(const BlockSpool& spool, std::size_t chain)
    : spool_(spool), chain_(chain), block_(spool.chains_[chain].first) {
    const Chain& c = spool_.chains_[chain_];
    buffer_.resize(sizeof(int64_t) + c.pending.size());
    if (block_ < 0) {
        inMemory_ = true;
        count_ = c.pendingCount;
    } else if (spool_.ReadAt(block_, buffer_.data(), buffer_.size())) {
        count_ = ItemsPerBlock(c.itemSize);
    }
}

// When a block is used up, the cursor follows its header to the next one. A -1 header marks the
// last block on disk, after which the pending items in memory are read. Three full blocks plus
// five pending items read 3×n items from the file, then 5.
bool BlockSpool::Cursor::Next(void* item) {
    const Chain& c = spool_.chains_[chain_];
    while (index_ >= count_) {
        if (inMemory_) return false;
        int64_t next = -1;
        std::memcpy(&next, buffer_.data(), sizeof next);
        index_ = 0;
        count_ = 0;
        if (next < 0) {
            inMemory_ = true;
            count_ = c.pendingCount;
        } else if (spool_.ReadAt(next, buffer_.data(), buffer_.size())) {
            count_ = ItemsPerBlock(c.itemSize);
        } else {
            return false;
        }
    }
    const unsigned char* items = inMemory_ ? c.pending.data() : buffer_.data() + sizeof(int64_t);
    std::memcpy(item, items + index_ * c.itemSize, c.itemSize);
    ++index_;
    return true;
}

SpooledLog::SpooledLog(const Scenario& scenario, std::function<void(const RecordTriple&)> records,
                       std::function<void(const StateChange&)> changes)
    : records_(std::move(records)), changes_(std::move(changes)) {
    static_assert(std::is_trivially_copyable_v<StateChange> &&
                  std::is_trivially_copyable_v<DetectorMark> &&
                  std::is_trivially_copyable_v<TelegramMark>);
    // Chains are created only for the scenario's signal groups, all before any item is appended.
    for (const auto& c : scenario.controllers)
        for (const auto& sg : c.signalGroups)
            chainOf_.emplace(std::make_pair(c.number, sg.number),
                             spool_.AddChain(sizeof(StateChange)));
    detectorChain_ = spool_.AddChain(sizeof(DetectorMark));
    telegramChain_ = spool_.AddChain(sizeof(TelegramMark));
}

void SpooledLog::StateChanged(const StateChange& change) {
    if (changes_) changes_(change);
    // A change for a group outside the scenario still reaches the callback but is not stored.
    const auto it = chainOf_.find({change.controller, change.signalGroup});
    if (it != chainOf_.end()) spool_.Append(it->second, &change);
}

void SpooledLog::Recorded(const RecordTriple& record) {
    if (records_) records_(record);
}

void SpooledLog::DetectorMarked(const DetectorMark& mark) {
    spool_.Append(detectorChain_, &mark);
}

void SpooledLog::TelegramMarked(const TelegramMark& mark) {
    spool_.Append(telegramChain_, &mark);
}

std::unique_ptr<LogReader<StateChange>> SpooledLog::Changes(int32_t controller,
                                                            int32_t signalGroup) const {
    const auto it = chainOf_.find({controller, signalGroup});
    // Unknown groups read as empty, as RunLog::Changes requires.
    if (it == chainOf_.end()) return std::make_unique<EmptyReader>();
    return std::make_unique<SpoolReader<StateChange>>(spool_, it->second);
}

std::unique_ptr<LogReader<DetectorMark>> SpooledLog::DetectorMarks() const {
    return std::make_unique<SpoolReader<DetectorMark>>(spool_, detectorChain_);
}

std::unique_ptr<LogReader<TelegramMark>> SpooledLog::TelegramMarks() const {
    return std::make_unique<SpoolReader<TelegramMark>>(spool_, telegramChain_);
}

} // namespace simhost
