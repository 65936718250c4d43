// The executor's environment on this platform: its trace sink (a sealed blob store under
// <home>/traces), the sealer, and the clock and entropy types that parameterise it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "corvane/core/executor.h"
#include "corvane/core/expected.h"
#include "corvane/core/file_system.h"
#include "corvane/core/sealed.h"
#include "corvane/shell/uiadriver.h"

namespace corvane::shell::execenv {

// The sealer of this platform. Sealing is not available here, so every seal fails with
// "DPAPI sealer unavailable off Windows (dev environment)" and nothing is ever stored unsealed.
struct DpapiSealer {
    Expected<std::string, std::string> seal(std::string_view blob) const;
};

// Carry no data; no operation of theirs is used.
struct SystemClock {};
struct OsEntropy {};

// The runtime's trace sink: forwards every record to its sealed blob store and returns that
// store's result unchanged (with DpapiSealer always the sealer's error; nothing is written).
class SealedSink final : public core::executor::TraceSink {
  public:
    explicit SealedSink(core::sealed::SealedBlobStore<DpapiSealer> store)
        : store_(std::move(store)) {}

    Expected<void, std::string> put(std::string_view record) override;

    const core::sealed::SealedBlobStore<DpapiSealer>& store() const { return store_; }

  private:
    core::sealed::SealedBlobStore<DpapiSealer> store_;
};

using RuntimeExecutor = core::executor::Executor<uiadriver::UiaDriver, SystemClock, OsEntropy>;

// Creates <home>/traces through `fs` (with parents, each 0700 whatever the umask) and builds the
// executor with a SealedSink over it, whose store writes through `fs` too. Fails only when the
// folder cannot be created, with the store's text "create sealed dir: {system error}". Called once,
// by the runtime assembly.
Expected<RuntimeExecutor, std::string> build_executor(const std::filesystem::path& home,
                                                      core::files::FileSystem& fs);

}  // namespace corvane::shell::execenv
