// Where a sink's bytes go. Sinks see only the bytes: appended in order, and,
// where the destination can go back, earlier ones rewritten in place. What
// becomes of them, a name or nothing, is the run's, through output.
#pragma once

#include "host/host.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bgm {

class destination {
  public:
    virtual ~destination() = default;
    virtual host::error append(std::span<const std::byte> bytes) = 0;
    // Appends the buffer's length of bytes from offset in the data file, unseen
    // where the host can copy them itself; the buffer is the destination's.
    virtual host::copy_result copy(const host::data_file& data, std::int64_t offset,
                                   std::span<std::byte> buffer) = 0;
    // The bytes appended so far.
    std::int64_t size() const { return size_; }
    // Whether patch can go back, to fill in what is known only at the end.
    virtual bool can_patch() const = 0;
    // Rewrites bytes already appended; what is appended next still goes at
    // the end.
    virtual host::error patch(std::int64_t offset, std::span<const std::byte> bytes) = 0;

  protected:
    host::error appended(host::error reason, std::size_t bytes) {
        if (!reason)
            size_ += static_cast<std::int64_t>(bytes);
        return reason;
    }

  private:
    std::int64_t size_ = 0;
};

// A destination as the run sees it: once every byte is in, it takes its
// place or leaves nothing.
class output : public destination {
  public:
    // Every byte is written: flushed and closed, so that only commit is left.
    // On failure nothing of it stays.
    virtual host::error finish() = 0;
    // The bytes take their place; on failure nothing of it stays.
    virtual host::error commit() = 0;
    // Nothing of it stays; the reason where a temporary could not be removed.
    virtual host::error abandon() = 0;
    // A temporary that could not be removed, for the message; else empty.
    virtual std::string left_behind() const { return {}; }
};

// A temporary beside the name, which takes the name on commit, so that the
// name holds the whole new file or what it held before. One that is destroyed
// neither committed nor abandoned is abandoned then.
class file_destination final : public output {
  public:
    file_destination() = default;
    ~file_destination() override;
    file_destination(const file_destination&) = delete;
    file_destination& operator=(const file_destination&) = delete;

    // Starts the temporary for name in folder; refuses what host::begin_output refuses.
    host::error open(std::string_view folder, std::string_view name, const host::data_file& data);

    host::error append(std::span<const std::byte> bytes) override;
    host::copy_result copy(const host::data_file& data, std::int64_t offset,
                           std::span<std::byte> buffer) override;
    bool can_patch() const override { return true; }
    host::error patch(std::int64_t offset, std::span<const std::byte> bytes) override;
    host::error finish() override;
    host::error commit() override;
    host::error abandon() override;
    std::string left_behind() const override { return out_.left_behind; }

  private:
    host::output_file out_;
    bool pending_ = false; // a temporary exists that is neither placed nor removed
};

// Standard output, which cannot go back: a stream is written once, in order,
// and owns nothing to place or remove.
class stdout_destination final : public output {
  public:
    stdout_destination();
    host::error append(std::span<const std::byte> bytes) override;
    host::copy_result copy(const host::data_file& data, std::int64_t offset,
                           std::span<std::byte> buffer) override;
    bool can_patch() const override { return false; }
    host::error patch(std::int64_t, std::span<const std::byte>) override;
    host::error finish() override { return {}; }
    host::error commit() override { return {}; }
    host::error abandon() override { return {}; }

  private:
    host::output_stream out_;
};

} // namespace bgm
