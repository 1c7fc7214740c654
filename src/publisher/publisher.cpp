// The common start of the publisher commands: the nine flags, the key flag
// that both commands require, and the choice of command.
#include "publisher/publisher.h"

#include <iostream>
#include <span>

#include "flags/flags.h"
#include "publisher/commands.h"

namespace lumora {

// Both commands register and accept all nine flags; each simply ignores those it does not use.
Error publisher(const std::string& command, const std::vector<std::string>& args) {
    FlagSet flags(command);
    flags.text("key", "private key file (keep outside repo/public output)");
    flags.text("public", "new public key output");
    flags.text("game", "verified native content .love");
    flags.text("out", "new signed release JSON");
    flags.text("url", "immutable public HTTPS game URL");
    flags.text("version", "semantic content version");
    flags.integer("sequence", "strictly increasing release number");
    flags.text("source", "source commit");
    flags.text("notes", "UTF-8 release notes file");
    // parse gets standard error for its messages; on a parse failure no command runs.
    if (Error error = flags.parse(std::span<const std::string>(args), std::cerr)) return error;

    // The names read here must match those registered above.
    PublisherOptions options;
    options.key = flags.textValue("key");
    options.publicKey = flags.textValue("public");
    options.game = flags.textValue("game");
    options.out = flags.textValue("out");
    options.url = flags.textValue("url");
    options.version = flags.textValue("version");
    options.sequence = flags.integerValue("sequence");
    options.source = flags.textValue("source");
    options.notes = flags.textValue("notes");

    // Both commands need --key: keygen creates that file and sign reads it.
    if (options.key.empty()) return Error::failure("--key required");
    // Any command name other than "keygen", including an unknown one, runs sign.
    if (command == "keygen") return keygen(options);
    return sign(options);
}

}  // namespace lumora
