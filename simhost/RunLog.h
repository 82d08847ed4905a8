// What a run recorded, read back for the diagrams and the checks of the signals: the state changes
// of each signal group in order, and the marks of detectors and telegrams in the order they came.
// A long run keeps them in a temporary file, so that its memory does not grow with the simulated
// time; a short one (and the tests) read them straight from the RunResult.
#pragma once

#include "Simulation.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace simhost {

template <class T> class LogReader {
  public:
    virtual ~LogReader() = default;
    // The next item; false at the end.
    virtual bool Next(T& item) = 0;
};

class RunLog {
  public:
    virtual ~RunLog() = default;
    // The changes of one signal group in the order they came (none for an unknown one).
    virtual std::unique_ptr<LogReader<StateChange>> Changes(int32_t controller,
                                                            int32_t signalGroup) const = 0;
    virtual std::unique_ptr<LogReader<DetectorMark>> DetectorMarks() const = 0;
    virtual std::unique_ptr<LogReader<TelegramMark>> TelegramMarks() const = 0;
};

// Reads the lists a RunResult keeps.
class ResultLog final : public RunLog {
  public:
    explicit ResultLog(const RunResult& result);
    std::unique_ptr<LogReader<StateChange>> Changes(int32_t controller,
                                                    int32_t signalGroup) const override;
    std::unique_ptr<LogReader<DetectorMark>> DetectorMarks() const override;
    std::unique_ptr<LogReader<TelegramMark>> TelegramMarks() const override;

  private:
    const RunResult& result_;
    std::map<std::pair<int32_t, int32_t>, std::vector<const StateChange*>> changes_;
};

// Items of fixed size in chains of blocks in one temporary file; each chain keeps one block in
// memory. Blocks are linked forward, so a chain reads back in the order it was written.
class BlockSpool {
  public:
    BlockSpool();
    ~BlockSpool();
    BlockSpool(const BlockSpool&) = delete;
    BlockSpool& operator=(const BlockSpool&) = delete;

    // Adds a chain for items of `itemSize` bytes; returns its number.
    std::size_t AddChain(std::size_t itemSize);
    void Append(std::size_t chain, const void* item);
    // Reads a chain's items one after the other; `item` gets itemSize bytes. Appending to the
    // chain while it is read is not allowed.
    class Cursor {
      public:
        Cursor(const BlockSpool& spool, std::size_t chain);
        bool Next(void* item);

      private:
        const BlockSpool& spool_;
        std::size_t chain_;
        int64_t block_;         // file offset of the block in buffer_, -1: the one in memory
        std::size_t index_ = 0; // next item in the current block
        std::size_t count_ = 0; // items in the current block
        std::vector<unsigned char> buffer_;
        bool inMemory_ = false;
    };

    // False when the temporary file could not be written or read.
    bool Good() const { return good_; }

  private:
    struct Chain {
        std::size_t itemSize = 0;
        std::vector<unsigned char> pending; // the block not yet written
        std::size_t pendingCount = 0;
        int64_t first = -1; // offset of the first block in the file
        int64_t last = -1;  // of the last one
    };
    void Flush(Chain& chain);
    bool ReadAt(int64_t offset, void* data, std::size_t size) const;

    std::FILE* file_ = nullptr;
    std::filesystem::path ownPath_; // the file when std::tmpfile gave none
    int64_t size_ = 0;
    mutable bool good_ = true;
    std::vector<Chain> chains_;
};

// Keeps what a run records in a BlockSpool: a chain per signal group of the scenario, one for the
// detector marks and one for the telegram marks. The record triples are passed on as they come.
class SpooledLog final : public RunLog, public RunRecorder {
  public:
    // `records` gets every record triple (may be empty).
    SpooledLog(const Scenario& scenario, std::function<void(const RecordTriple&)> records,
               std::function<void(const StateChange&)> changes);

    void StateChanged(const StateChange& change) override;
    void Recorded(const RecordTriple& record) override;
    void DetectorMarked(const DetectorMark& mark) override;
    void TelegramMarked(const TelegramMark& mark) override;

    std::unique_ptr<LogReader<StateChange>> Changes(int32_t controller,
                                                    int32_t signalGroup) const override;
    std::unique_ptr<LogReader<DetectorMark>> DetectorMarks() const override;
    std::unique_ptr<LogReader<TelegramMark>> TelegramMarks() const override;

    bool Good() const { return spool_.Good(); }

  private:
    BlockSpool spool_;
    std::map<std::pair<int32_t, int32_t>, std::size_t> chainOf_;
    std::size_t detectorChain_ = 0;
    std::size_t telegramChain_ = 0;
    std::function<void(const RecordTriple&)> records_;
    std::function<void(const StateChange&)> changes_;
};

} // namespace simhost
