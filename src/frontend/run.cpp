// run: one request per process. Publisher commands go straight to the
// publisher. Game operations parse and check the flags, prepare the store,
// take the busy lock, dispatch the operation and answer through the result
// file; failures before the lock reach only standard error.
#include "frontend/run.h"

#include <iostream>
#include <limits>
#include <span>

#include "codec/base64.h"
#include "frontend/build_settings.h"
#include "flags/flags.h"
#include "frontend/progress_file.h"
#include "frontend/protocol.h"
#include "platform/paths.h"
#include "publisher/publisher.h"
#include "store/durable_files.h"
#include "store/engine.h"
#include "store/patterns.h"
#include "store/store_layout.h"

namespace lumora {

namespace {

// A base-10 signed 64-bit integer; a text that is not a number gives 0 and
// a number out of range the nearest limit.
int64_t parseBuildSequence(std::string_view text) {
    // A leading sign is consumed first, so a lone "+" or "-" leaves empty text and gives 0.
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    uint64_t magnitude = 0;
    bool overflow = false;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Sets overflow once magnitude*10+digit would pass 2^63. For example, 922337203685477580
        // with digit 9 exceeds (2^63-9)/10 = 922337203685477579. Later digits are still checked,
        // so a stray letter still gives 0, but they are no longer added.
        if (magnitude > (static_cast<uint64_t>(kMax) + 1 - digit) / 10) overflow = true;
        if (!overflow) magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        if (overflow || magnitude > static_cast<uint64_t>(kMax) + 1) return kMin;
        // 2^63 is the only accepted magnitude with no positive int64_t, so "-9223372036854775808"
        // maps straight to the minimum instead of being negated.
        return magnitude == static_cast<uint64_t>(kMax) + 1 ? kMin : -static_cast<int64_t>(magnitude);
    }
    // The loop admits a magnitude of exactly 2^63, one past the maximum, so a positive text of
    // that size clamps to kMax.
    if (overflow || magnitude > static_cast<uint64_t>(kMax)) return kMax;
    return static_cast<int64_t>(magnitude);
}

Outcome<Result> dispatch(Engine& engine, const std::string& word, const FlagSet& flags, const std::string& job) {
    if (word == "boot") return engine.Boot(flags.integerValue("pid"));
    if (word == "check") return engine.Check();
    if (word == "stage") {
        // Named from the same job token as the result file, but with the progress prefix.
        ProgressFile progress(engine.storePath(layout::kProgressPrefix + job + layout::kAnswerExtension));
        // std::ref keeps every report going to this one ProgressFile, whose lastWrite_ holds the
        // throttle state.
        return engine.Stage(std::ref(progress));
    }
    if (word == "ack") return engine.Ack(flags.integerValue("sequence"));
    if (word == "rollback") return engine.Rollback(flags.integerValue("pid"));
    // This is reached only after the lock is taken, so an unknown word is answered in the result
    // file.
    return Error::failure("unknown updater operation");
}

}  // namespace

Error run(const std::vector<std::string>& args) {
    if (args.empty()) return Error::failure("expected boot, check, stage, ack, rollback, keygen or sign");
    const std::string& word = args[0];
    // Publisher commands skip flag parsing, the store and the lock, and write no result file.
    if (word == "keygen" || word == "sign") {
        return publisher(word, std::vector<std::string>(args.begin() + 1, args.end()));
    }

    FlagSet flags("updater");
    flags.text("root", "LÖVE save directory");
    flags.text("job", "result token");
    flags.integer("pid", "game process ID");
    flags.integer("sequence", "running release sequence");
    if (Error error = flags.parse(std::span<const std::string>(args).subspan(1), std::cerr)) return error;

    const std::string& root = flags.textValue("root");
    const std::string& job = flags.textValue("job");
    // The job token becomes part of store file names, so it must match jobPattern before any path
    // is built from it.
    if (root.empty() || !platform::isAbsolute(root) || !jobPattern.matches(job)) {
        return Error::failure("absolute save root and valid job token required");
    }

    Outcome<std::string> publicKey = base64Decode(buildPublicKey);
    if (!publicKey.ok()) return publicKey.error;

    Engine engine;
    engine.root = root;
    engine.feedURL = buildFeedURL;
    engine.baselineVersion = buildVersion;
    engine.baselineSequence = parseBuildSequence(buildSequence);
    engine.publicKey = std::move(publicKey.value);
    // The feed URL must pass secureURL without the HTTP allowance.
    engine.allowHTTP = false;
    if (Error error = engine.init()) return error;

    // This path is computed before locking, so an answer can be written whether or not the lock is
    // obtained.
    const std::string resultPath = engine.storePath(layout::kResultPrefix + job + layout::kAnswerExtension);
    Outcome<platform::UnlockAction> unlock = engine.lock();
    // A lock failure becomes the outcome, so it is answered in the result file like any operation
    // error.
    Outcome<Result> outcome = unlock.ok() ? dispatch(engine, word, flags, job) : Outcome<Result>(unlock.error);

    Result answer = outcome.ok() ? std::move(outcome.value)
                                 : Result{{"status", "error"}, {"message", outcome.error.message()}};
    // The answer is written while the lock is still held.
    Error written = atomicWrite(resultPath, protocol(answer));
    // unlock.value is the action that releases the lock. It runs only when locking succeeded.
    if (unlock.ok()) unlock.value();
    // A failed result write takes precedence; otherwise the operation's own error is returned.
    return written ? written : outcome.error;
}

}  // namespace lumora
