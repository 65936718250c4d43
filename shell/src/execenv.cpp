/*
 * Builds the runtime executor over a sealed trace store under <home>/traces. The DPAPI sealer
 * shown here refuses every seal with its message. SealedSink forwards each record to its store,
 * and build_executor passes any store-creation error through unchanged.
 */
#include "corvane/shell/execenv.h"

#include <memory>

namespace corvane::shell::execenv {

Expected<std::string, std::string> DpapiSealer::seal(std::string_view) const {
    return unexpected(std::string("DPAPI sealer unavailable off Windows (dev environment)"));
}

Expected<void, std::string> SealedSink::put(std::string_view record) {
    return store_.put(record);
}

Expected<RuntimeExecutor, std::string> build_executor(const std::filesystem::path& home,
                                                      core::files::FileSystem& fs) {
    return core::sealed::SealedBlobStore<DpapiSealer>::create(home / "traces", DpapiSealer{}, fs)
        .transform([](core::sealed::SealedBlobStore<DpapiSealer> store) {
            return RuntimeExecutor(std::make_unique<SealedSink>(std::move(store)));
        });
}

}  // namespace corvane::shell::execenv
