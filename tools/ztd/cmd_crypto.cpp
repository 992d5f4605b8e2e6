// SPDX-License-Identifier: GPL-3.0-or-later
// The commands on the encryption of a document: create it, edit its names,
// remove it. Each saves the document.
#include "ztd.h"

#include "security/pkcs11source.h"
#include "security/pkcs12source.h"
#include "security/securebytes.h"
#include "security/securitymessages.h"
#include "ztdmessages.h"

#include <cstdlib>
#include <iostream>

namespace ztd {

namespace {

// A new password: from the environment variable `envVar`, else typed twice
// on the terminal without echo.
bool NewPassword(const char* envVar, std::string& out) {
    // When the variable is set, it wins even if it is empty, and then the result is false without
    // asking.
    if (const char* env = std::getenv(envVar)) {
        out = env;
        return !out.empty();
    }
    // Without the variable and without a terminal, there is no way to ask, so the result is false.
    if (!HaveTerminal()) return false;
    std::string again;
    // Both entries must be non-empty and equal; a mismatch wipes both.
    bool ok = ReadTerminalLine("Neues Passwort: ", true, out) && ReadTerminalLine("Wiederholung: ", true, again) &&
              !out.empty() && out == again;
    // The repeat is always wiped. On success out is kept, and the caller must wipe it.
    zt::WipeString(again);
    if (!ok) zt::WipeString(out);
    return ok;
}

// Wipes the credentials when the command ends.
struct Wiped {
    // The destructor wipes name and password on every return path of the command that holds it.
    zt::CZtCredentials c;
    ~Wiped() {
        zt::WipeString(c.name);
        zt::WipeString(c.password);
    }
};

// The credentials the document was opened with.
zt::CZtCredentials Current(Context& c) {
    // The name, password and key object that the prompter recorded when the document was opened,
    // used to authorize changes to the key ring.
    zt::CZtCredentials current = CredentialsFromUtf8(c.prompter.LastName(), c.prompter.LastPassword());
    current.keyObject = c.prompter.ChosenKeyObject();
    return current;
}

// New credentials from a key file (its first certificate with its key) or a
// token (its certificate chosen by --token and --cert; a new block needs only
// the public key, so there is no login).
struct NewKeyFile {
    // source and token are held alongside key for as long as the object lives; key stays null when
    // opening fails, which both methods report as false.
    std::unique_ptr<zt::CZtPkcs12Source> source;
    std::unique_ptr<zt::CZtPkcs11Source> token;
    zt::CZtKeyObject* key = nullptr;
    bool Open(Context& c, const std::string& path, const char* envVar) {
        source = OpenKeyFile(path, envVar, c.prompter, key);
        return key != nullptr;
    }
    bool OpenToken(Context& c, const Args& a, const std::string& module) {
        token = ztd::OpenToken(module, a.Get("--token"), a.Get("--cert"), false, c.prompter, key);
        return key != nullptr;
    }
};

// Marks the document modified and then saves it back, even when only the key ring changed.
int Finish(Context& c) {
    c.doc.SetModified();
    return c.SaveBack();
}

// Needs at least one of --p12, --pkcs11 or --name; --p12 takes precedence over --pkcs11 when both
// are given.
int Encrypt(Context& c, const Args& a) {
    const bool keyFile = !a.Get("--p12").empty();
    const bool token = !a.Get("--pkcs11").empty();
    if (!keyFile && !token && a.Get("--name").empty())
        return c.Fail(zt::MessageText(zt::SecurityMsg::CredentialsIncomplete));
    // The key file or token is the new credentials, not those of an encrypted document.
    c.prompter.keyFile.clear();
    c.prompter.module.clear();
    if (!c.Open(a.positional[1])) return kDocError;
    zt::CZtKeyRing& ring = c.doc.Archive().KeyRing();
    // An encrypted document is refused here; its names are changed with passwd.
    if (c.doc.Archive().IsEncrypted()) return c.Fail(zt::MessageText(zt::ZtdMsg::AlreadyEncrypted));
    if (keyFile || token) {
        NewKeyFile fresh;
        if (keyFile ? !fresh.Open(c, a.Get("--p12"), "ZT_P12_PASSWORD") : !fresh.OpenToken(c, a, a.Get("--pkcs11")))
            return kDocError;
        // New blocks are made for RSA certificates only.
        if (!ring.CreateEncryption({"", "", fresh.key}))
            return c.Fail(zt::MessageText(zt::SecurityMsg::KeyFileNoCertificate));
        return Finish(c);
    }
    std::string password;
    // The password comes from ZT_PASSWORD or is typed twice.
    if (!NewPassword("ZT_PASSWORD", password)) return c.Fail(zt::MessageText(zt::SecurityMsg::CredentialsIncomplete));
    // The password is copied into the credentials and the local copy is wiped at once; the
    // credentials are wiped when fresh goes out of scope.
    Wiped fresh{CredentialsFromUtf8(a.Get("--name"), password)};
    zt::WipeString(password);
    // A failing random source is reported by the ring.
    if (!ring.CreateEncryption(fresh.c)) return kDocError;
    return Finish(c);
}

// Exactly one of the nine operations must be given; none or two or more give a usage error.
int Passwd(Context& c, const Args& a) {
    const char* ops[] = {"--change",     "--add",         "--remove",       "--change-p12",
                         "--add-p12",    "--remove-p12",  "--change-pkcs11", "--add-pkcs11",
                         "--remove-pkcs11"};
    const char* op = nullptr;
    for (const char* o : ops)
        if (a.Has(o)) {
            if (op) return kUsage;
            op = o;
        }
    if (!op) return kUsage;
    // The value of the operation is a name, a key file or a module, depending on its suffix.
    const std::string other = a.Get(op);
    if (!c.Open(a.positional[1])) return kDocError;
    if (!c.doc.Archive().IsEncrypted()) return c.Fail(zt::MessageText(zt::ZtdMsg::NotEncrypted));
    // Removing all encryption is `decrypt`; an empty name is missing credentials.
    if (other.empty()) return c.Fail(zt::MessageText(zt::SecurityMsg::CredentialsIncomplete));
    zt::CZtKeyRing& ring = c.doc.Archive().KeyRing();
    Wiped current{Current(c)};
    bool ok = false;
    const std::string action = op;
    // Suffix test on the operation's name that requires a longer string, so "--add-p12" ends in
    // "-p12".
    auto endsWith = [&action](std::string_view tail) {
        return action.size() > tail.size() && action.compare(action.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith("-p12") || endsWith("-pkcs11")) {
        NewKeyFile other;
        if (endsWith("-p12") ? !other.Open(c, a.Get(op), "ZT_NEW_P12_PASSWORD") : !other.OpenToken(c, a, a.Get(op)))
            return kDocError;
        zt::CZtCredentials key{"", "", other.key};
        // The prefix of the operation picks removing, changing or adding the certificate.
        ok = action.rfind("--remove", 0) == 0   ? ring.RemoveCredentials(current.c, key)
           : action.rfind("--change", 0) == 0 ? ring.ChangeCredentials(current.c, key)
                                              : ring.AddCredentials(current.c, key);
    } else if (action == "--remove") {
        // Removing a name needs no password, so the credentials are built with an empty one.
        Wiped removed{CredentialsFromUtf8(other, "")};
        ok = ring.RemoveCredentials(current.c, removed.c);
    } else {
        std::string password;
        if (!NewPassword("ZT_NEW_PASSWORD", password))
            return c.Fail(zt::MessageText(zt::SecurityMsg::CredentialsIncomplete));
        Wiped fresh{CredentialsFromUtf8(other, password)};
        zt::WipeString(password);
        // Only "--change" and "--add" reach this branch.
        ok = action == "--change" ? ring.ChangeCredentials(current.c, fresh.c)
                                           : ring.AddCredentials(current.c, fresh.c);
    }
    if (!ok) return c.Fail(zt::MessageText(zt::SecurityMsg::CredentialsRefused));
    return Finish(c);
}

// The current credentials must be accepted by the ring before all encryption is removed.
int Decrypt(Context& c, const Args& a) {
    if (!c.Open(a.positional[1])) return kDocError;
    if (!c.doc.Archive().IsEncrypted()) return c.Fail(zt::MessageText(zt::ZtdMsg::NotEncrypted));
    Wiped current{Current(c)};
    if (!c.doc.Archive().KeyRing().RemoveEncryption(current.c))
        return c.Fail(zt::MessageText(zt::SecurityMsg::CredentialsRefused));
    return Finish(c);
}

} // namespace

// The number after each name matches the positional arguments in its usage line, and the trailing
// true is given to commands that save back into DOC.
void AddCryptoCommands(std::vector<Command>& commands) {
    commands.insert(commands.end(), {
        {"encrypt", 1, Encrypt,
         "encrypt DOC --name NAME | --p12 DATEI | --pkcs11 MODUL  verschlüsseln (Passwort: ZT_PASSWORD, ZT_P12_PASSWORD)", {}, true},
        {"passwd", 1, Passwd,
         "passwd DOC --name NAME --change|--add|--remove NAME2  Namen bearbeiten (neu: ZT_NEW_PASSWORD);\n"
         "      --change-p12|--add-p12|--remove-p12 DATEI: Zertifikat einer Schlüsseldatei (ZT_NEW_P12_PASSWORD);\n"
         "      --change-pkcs11|--add-pkcs11|--remove-pkcs11 MODUL [--token NAME] [--cert NAME|ID]: Zertifikat eines Tokens",
         {{"--change", "NAME2", ""}, {"--add", "NAME2", ""}, {"--remove", "NAME2", ""},
          {"--change-p12", "DATEI", ""}, {"--add-p12", "DATEI", ""}, {"--remove-p12", "DATEI", ""},
          {"--change-pkcs11", "MODUL", ""}, {"--add-pkcs11", "MODUL", ""}, {"--remove-pkcs11", "MODUL", ""}}, true},
        {"decrypt", 1, Decrypt, "decrypt DOC --name NAME               gesamte Verschlüsselung entfernen", {}, true},
    });
}

} // namespace ztd
