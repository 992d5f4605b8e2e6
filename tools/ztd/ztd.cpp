// SPDX-License-Identifier: GPL-3.0-or-later
#include "ztd.h"

#include "ztdmessages.h"
#include "base/cp1252.h"
#include "base/fileio.h"
#include "core/coremessages.h"
#include "core/pagepaths.h"
#include "core/savemerge.h"
#include "security/pkcs11source.h"
#include "security/pkcs12source.h"
#include "security/securebytes.h"
#include "security/securitymessages.h"
#include "ztdmessages.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <termios.h>
#include <unistd.h>

namespace ztd {

// Without a terminal, or when ZT_PASSWORD is set, a failed encrypted open gives a single message:
// the bad key MAC text is dropped, and the generic DocumentEncrypted text is replaced below.
void TerminalPrompter::Message(std::string_view text, Icon icon) {
    const bool interactive = HaveTerminal() && !std::getenv("ZT_PASSWORD");
    if (!interactive && text == zt::MessageText(zt::SecurityMsg::KeyMacBad)) return; // told below, once
    if (text == zt::MessageText(zt::CoreMsg::DocumentEncrypted) && !interactive) {
        // credentialsGiven_ is set only by the name-and-password path of AskCredentials. After
        // that path it reads as wrong credentials; after the password-only, key-file or token
        // paths it reads as the hint on how to pass them.
        text = zt::MessageText(credentialsGiven_ ? zt::ZtdMsg::WrongCredentials : zt::ZtdMsg::CredentialsHint);
    }
    // Information gets no prefix and Warning gets "Warnung: ". Every other icon is printed as
    // "Fehler: ", but only Icon::Error is counted in errorsShown.
    const char* prefix = icon == Icon::Warning ? "Warnung: " : (icon == Icon::Information ? "" : "Fehler: ");
    if (icon == Icon::Error) ++errorsShown;
    std::cerr << prefix << text << "\n";
}

// --yes answers Yes without reading anything. When standard input is no terminal, the question is
// still echoed with "-> Nein" so a log shows what was decided.
bool TerminalPrompter::AskYesNo(std::string_view text) {
    if (assumeYes) return true;
    if (!isatty(STDIN_FILENO)) {
        std::cerr << text << " -> Nein\n";
        return false;
    }
    std::cerr << text << " [j/N] ";
    std::string answer;
    std::getline(std::cin, answer);
    // Only an answer starting with j, J, y or Y is Yes; an empty line or end of input gives No.
    return !answer.empty() && (answer[0] == 'j' || answer[0] == 'J' || answer[0] == 'y' || answer[0] == 'Y');
}

// Never reads input: it prints the question with the text of the cancel choice (empty when cancel
// is out of range, e.g. -1) and returns cancel. choiceCancelled lets SaveBack explain a refused
// save afterwards.
int TerminalPrompter::AskChoice(std::string_view text, const std::vector<std::string>& choices, int cancel) {
    std::cerr << text << " -> " << (cancel >= 0 && size_t(cancel) < choices.size() ? choices[size_t(cancel)] : "")
              << "\n";
    choiceCancelled = true;
    return cancel;
}

TerminalPrompter::TerminalPrompter() = default;

// The credentials kept for LastName/LastPassword are wiped before their memory is freed.
TerminalPrompter::~TerminalPrompter() {
    zt::WipeString(lastName_);
    zt::WipeString(lastPassword_);
}

bool HaveTerminal() { return isatty(STDIN_FILENO) == 1; }

bool ReadTerminalLine(const std::string& prompt, bool hidden, std::string& out) {
    termios saved{};
    // Echo is switched off only when hidden is set and tcgetattr succeeds, that is when standard
    // input is a terminal; otherwise the line is read as it comes.
    const bool echoOff = hidden && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still echoes the Enter key, so whatever is printed next starts on a new line.
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    // The prompt only once the echo is off: what is typed in answer to it
    // never shows.
    std::cerr << prompt << std::flush;
    out.clear();
    bool ok = bool(std::getline(std::cin, out));
    // The saved settings are put back even when getline failed, so the terminal is not left
    // without echo.
    if (echoOff) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // Drops a trailing CR, e.g. from input with CRLF line ends.
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return ok;
}

std::unique_ptr<zt::CZtPkcs12Source> OpenKeyFile(const std::string& path, const char* envVar,
                                                 zt::Prompter& prompter, zt::CZtKeyObject*& key) {
    using Result = zt::CZtPkcs12Source::Result;
    key = nullptr;
    auto source = std::make_unique<zt::CZtPkcs12Source>();
    Result r = source->LoadFile(path);
    const char* env = std::getenv(envVar);
    const bool terminal = HaveTerminal();
    // The loop runs only while r is Ok. A failed LoadFile skips it and goes straight to the error
    // message at the end with the load failure.
    for (int attempt = 1; r == Result::Ok; ++attempt) {
        std::string password;
        if (env) {
            password = env;
        } else if (!terminal || !ReadTerminalLine("Passwort der Schlüsseldatei: ", true, password)) {
            return nullptr;
        }
        r = source->Open(password);
        zt::WipeString(password);
        if (r == Result::Ok) {
            // The certificate at index 0 supplies the key.
            key = source->KeyObject(0);
            return source;
        }
        // Only a wrong password typed on the terminal is asked again, up to three attempts. Three
        // wrong entries give two warnings and then the error below.
        if (r != Result::WrongPassword || env || !terminal || attempt >= 3) break;
        prompter.Message(zt::MessageText(zt::CZtPkcs12Source::Message(r)), zt::Prompter::Icon::Warning);
        // Reset so the loop condition holds for the next attempt.
        r = Result::Ok;
    }
    prompter.Message(zt::MessageText(zt::CZtPkcs12Source::Message(r)), zt::Prompter::Icon::Error);
    return nullptr;
}

std::unique_ptr<zt::CZtPkcs11Source> OpenToken(const std::string& module, const std::string& token,
                                               const std::string& cert, bool login, zt::Prompter& prompter,
                                               zt::CZtKeyObject*& key) {
    key = nullptr;
    auto source = std::make_unique<zt::CZtPkcs11Source>();
    if (!source->Load(module)) {
        prompter.Message(source->FailureText(), zt::Prompter::Icon::Error);
        return nullptr;
    }
    // SIZE_MAX marks "nothing chosen". The loop stops at the first certificate that passes every
    // filter, and a failed ListCertificates leaves it unset.
    size_t chosen = SIZE_MAX;
    if (source->ListCertificates())
        for (size_t i = 0; i < source->Count() && chosen == SIZE_MAX; ++i) {
            const auto& e = source->Certificate(i);
            std::string hexId;
            // Lowercase hex, two digits per byte: id bytes 0x0A 0xFF give "0aff". The comparison
            // below is exact, so --cert must give the id in lowercase.
            for (unsigned char ch : e.id) hexId += "0123456789abcdef"[ch >> 4], hexId += "0123456789abcdef"[ch & 15];
            if (e.certificate.keyAlgorithm != zt::kOidRsaEncryption) continue;
            if (!token.empty() && e.tokenLabel != token) continue;
            if (!cert.empty() && e.label != cert && hexId != cert) continue;
            chosen = i;
        }
    if (chosen == SIZE_MAX) {
        prompter.Message(zt::MessageText(zt::SecurityMsg::NoTokenChosen), zt::Prompter::Icon::Error);
        return nullptr;
    }
    if (login && source->Certificate(chosen).loginRequired) {
        std::string pin;
        if (const char* env = std::getenv("ZT_PIN")) pin = env;
        else if (!HaveTerminal() || !ReadTerminalLine("PIN: ", true, pin)) return nullptr;
        const bool ok = source->Login(chosen, pin);
        zt::WipeString(pin);
        if (!ok) {
            // A refused PIN is reported with the same text as a wrong key file password.
            prompter.Message(zt::MessageText(zt::SecurityMsg::KeyFileWrongPassword), zt::Prompter::Icon::Error);
            return nullptr;
        }
    }
    key = source->KeyObject(chosen);
    return source;
}

// The checks come in a fixed order: a password-only question, then --pkcs11, then --p12, and
// otherwise name and password. The token and key-file paths hand out empty name and password and
// leave the key in chosen_ for ChosenKeyObject.
bool TerminalPrompter::AskCredentials(const CredentialsQuestion& q, std::string& outName, std::string& outPassword) {
    if (q.passwordOnly) {
        // ZT_PASSWORD answers once; the terminal as often as it is asked.
        const char* env = std::getenv("ZT_PASSWORD");
        outName.clear();
        // On later attempts with ZT_PASSWORD set, false is returned, so the same password is not
        // offered twice.
        if (env && q.attempt == 1) {
            outPassword = env;
            return true;
        }
        if (env || !HaveTerminal()) return false;
        std::cerr << zt::FormatMessage(zt::SecurityMsg::CredentialsTitleFor, {q.document}) << "\n";
        return ReadTerminalLine("Passwort: ", true, outPassword);
    }
    if (!module.empty()) {
        // A token is tried once; its source is kept in tokenSource_ so chosen_ stays valid.
        if (q.attempt > 1) return false;
        tokenSource_ = OpenToken(module, token, cert, true, *this, chosen_);
        outName.clear();
        outPassword.clear();
        return chosen_ != nullptr;
    }
    if (!keyFile.empty()) {
        // A key file asks for its own password; a certificate that does not
        // open the document would not do so on a second try.
        if (q.attempt > 1) return false;
        keySource_ = OpenKeyFile(keyFile, "ZT_P12_PASSWORD", *this, chosen_);
        outName.clear();
        outPassword.clear();
        return chosen_ != nullptr;
    }
    // Cleared so a key object from an earlier call cannot answer a name-and-password question.
    chosen_ = nullptr;
    const char* env = std::getenv("ZT_PASSWORD");
    const bool terminal = HaveTerminal();
    // Answers that do not come from the terminal would only be the same again.
    if (q.attempt > 1 && (!terminal || env)) return false;
    outName = name;
    // The name is asked when --name is missing, and on every terminal retry. With --name its value
    // is shown in brackets, and an empty line keeps it.
    if (!hasName || q.attempt > 1) {
        if (!terminal) return false;
        std::string title = q.document.empty() ? zt::MessageText(zt::SecurityMsg::CredentialsTitle)
                                               : zt::FormatMessage(zt::SecurityMsg::CredentialsTitleFor, {q.document});
        std::cerr << title << "\n";
        std::string typed;
        if (!ReadTerminalLine(hasName ? "Name [" + name + "]: " : "Name: ", false, typed)) return false;
        if (!typed.empty()) outName = typed;
    }
    // ZT_PASSWORD can only be reached here on attempt 1, because later attempts with it set
    // returned above.
    if (env) {
        outPassword = env;
    } else {
        if (!terminal || !ReadTerminalLine("Passwort: ", true, outPassword)) return false;
    }
    // The old copies are wiped before being overwritten, so only the last credentials handed out
    // stay in memory.
    credentialsGiven_ = true;
    zt::WipeString(lastName_);
    zt::WipeString(lastPassword_);
    lastName_ = outName;
    lastPassword_ = outPassword;
    return true;
}

// Every command may take these: the answers to questions and the credentials
// of an encrypted document (a name and password, a key file or a token).
const std::vector<Option>& CommonOptions() {
    // Built once on first use. Here --name, --p12, --pkcs11, --token and --cert take a value, and
    // the rest are flags.
    static const std::vector<Option> kCommon = {
        {"--yes", "", ""},     {"--help", "", ""},     {"-h", "", ""},       {"--verbose", "", ""},
        {"--name", "NAME", ""}, {"--p12", "DATEI", ""}, {"--pkcs11", "MODUL", ""},
        {"--token", "NAME", ""}, {"--cert", "NAME", ""}};
    return kCommon;
}

// Splits on single spaces and skips the empty pieces from doubled or edge spaces: "--json
// --subtree" gives two flags.
std::vector<Option> Flags(std::string_view names) {
    std::vector<Option> out;
    size_t pos = 0;
    while (pos < names.size()) {
        size_t end = names.find(' ', pos);
        if (end == std::string_view::npos) end = names.size();
        if (end > pos) out.push_back({std::string(names.substr(pos, end - pos)), "", ""});
        pos = end + 1;
    }
    return out;
}

const Option* Command::Find(std::string_view option) const {
    for (const auto& o : options)
        if (o.name == option) return &o;
    return nullptr;
}

namespace {

const Option* FindCommon(std::string_view option) {
    for (const auto& o : CommonOptions())
        if (o.name == option) return &o;
    return nullptr;
}

} // namespace

// Common options are checked first, so a command cannot refuse one of them.
bool AcceptsOption(const Command& command, const std::string& option) {
    return FindCommon(option) || command.Find(option);
}

bool ParseArgs(const std::vector<Command>& commands, int argc, char** argv, Args& args, std::string& error) {
    const Command* command = nullptr;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // "--" ends the options: what follows is taken as it is (a page
        // title or a file name that starts with "-").
        if (a == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is positional (it stands for standard input or output), as is everything
        // after "--".
        if (!optionsEnded && a.size() > 1 && a[0] == '-' && a != "-") {
            // "--option=value" is "--option value".
            std::optional<std::string> attached;
            // Only "--" options are split at '=': "--name=Anna" becomes "--name" with "Anna".
            // "-o=x" stays one unknown name.
            if (const size_t eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
                attached = a.substr(eq + 1);
                a.resize(eq);
            }
            // Until the first positional names the command, only the common options are known. A
            // command's own option placed before the command name is therefore stored as a flag.
            const Option* o = FindCommon(a);
            if (!o && command) o = command->Find(a);
            if (!o || o->value.empty()) {
                // A known flag given a value is an error here. An unknown option with "=value"
                // loses the value and is refused later by AcceptsOption in main.
                if (attached && o) {
                    error = zt::FormatMessage(zt::ZtdMsg::OptionTakesNoValue, {a});
                    return false;
                }
                args.options[a] = ""; // a flag, or an option the command does not take (told later)
                continue;
            }
            if (attached) {
                args.options[a] = *attached;
                continue;
            }
            // A value option as the last argument has nothing to take.
            if (i + 1 >= argc) {
                error = zt::FormatMessage(zt::ZtdMsg::OptionNeedsValue, {a});
                return false;
            }
            std::string value = argv[++i];
            // Takes following arguments up to the next one starting with '-': "--in a b -o x"
            // gives "a\0b".
            if (o->many)
                while (i + 1 < argc && argv[i + 1][0] != '-') value += std::string(1, '\0') + argv[++i];
            // The map keeps the last value when an option is repeated.
            args.options[a] = value;
        } else {
            args.positional.push_back(a);
            // Only the first positional can name the command; later ones equal to a command name
            // are plain arguments.
            if (args.positional.size() == 1)
                for (const auto& c : commands)
                    if (c.name == a) command = &c;
        }
    }
    return true;
}

void PrintCommandUsage(const Command& c, FILE* out) {
    std::fprintf(out, "  %s\n", c.usage.c_str());
    for (const auto& o : c.options) {
        // Options without their own help text are left to the usage line.
        if (o.help.empty()) continue;
        std::string head = o.name + (o.value.empty() ? "" : " " + o.value);
        // Pads to 28 columns so the help texts line up; longer heads are not cut.
        if (head.size() < 28) head.resize(28, ' ');
        std::fprintf(out, "      %s %s\n", head.c_str(), o.help.c_str());
    }
}

void PrintUsage(const std::vector<Command>& commands, FILE* out) {
    std::fputs("Aufruf: ztd BEFEHL DOKUMENT [ARGUMENTE]\n", out);
    std::fputs("        ztd help BEFEHL, ztd BEFEHL --help: die Hilfe eines Befehls\n", out);
    for (const auto& c : commands) PrintCommandUsage(c, out);
    std::fputs("Optionen: --yes beantwortet Rückfragen mit Ja; --version zeigt die Version.\n", out);
    std::fputs("Verschlüsselte Dokumente: --name NAME, das Passwort aus ZT_PASSWORD oder vom Terminal.\n", out);
    std::fputs("  oder --p12 DATEI (PKCS#12 Schlüsseldatei), ihr Passwort aus ZT_P12_PASSWORD oder vom Terminal,\n", out);
    std::fputs("  oder --pkcs11 MODUL [--token NAME] [--cert NAME|ID], die PIN aus ZT_PIN oder vom Terminal.\n", out);
}

int Context::Fail(const std::string& message) {
    std::cerr << "Fehler: " << message << "\n";
    return kDocError;
}

bool Context::Lock(const std::string& path) {
    // Waits up to kLockTimeoutMs for another ztd holding the lock.
    auto locked = lock.Acquire(path, kLockTimeoutMs);
    if (locked) return true;
    Fail(locked.error().text);
    if (verbose && !locked.error().detail.empty()) std::cerr << "ztd: " << locked.error().detail << "\n";
    return false;
}

bool Context::Open(const std::string& path) {
    // docPath is set before locking and opening, so SaveBack writes to this path. The lock is
    // taken before reading, so reading and writing happen under the same lock.
    docPath = path;
    if (lockDocument && !Lock(path)) return false;
    const bool ok = doc.Open(path);
    if (!ok && verbose && !doc.Archive().lastError.empty())
        std::cerr << "ztd: " << path << ": " << doc.Archive().lastError << "\n";
    return ok;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Link paths escape Windows-1252 bytes (%E4 for "ä"); users and browsers
// write the UTF-8 form (%C3%A4). Runs of escaped bytes above 0x7F that are
// UTF-8 become the Windows-1252 escapes; anything else stays.
std::string Utf8EscapesToCp1252(const std::string& path) {
    // Each iteration either copies one plain character or handles a whole run of consecutive
    // escapes, and i then jumps past the run.
    std::string out;
    for (size_t i = 0; i < path.size();) {
        std::string run;
        size_t j = i;
        // A first hex digit of at least 8 means a byte of 0x80 or more. Escapes such as %2E end
        // the run and are copied one character at a time.
        while (j + 2 < path.size() && path[j] == '%' && HexValue(path[j + 1]) >= 8 && HexValue(path[j + 2]) >= 0) {
            run.push_back(char(HexValue(path[j + 1]) * 16 + HexValue(path[j + 2])));
            j += 3;
        }
        if (run.empty()) {
            out.push_back(path[i++]);
            continue;
        }
        bool lossless = true;
        // The run must be valid UTF-8 and convert without loss. For "%C3%A4" the bytes C3 A4
        // become the single byte E4, written as "%E4".
        const std::string bytes = zt::IsUtf8(run) ? zt::Utf8ToCp1252(run, '?', &lossless) : std::string();
        if (bytes.empty() || !lossless) {
            // Otherwise the escapes are copied exactly as they were written.
            out.append(path, i, j - i);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            for (unsigned char b : bytes) {
                out.push_back('%');
                out.push_back(kHex[b >> 4]);
                out.push_back(kHex[b & 15]);
            }
        }
        i = j;
    }
    return out;
}

} // namespace

CZTPageNode* Context::Page(const std::string& pathUtf8) {
    // An empty path resolves to no page. The escape conversion is tried only when the path holds
    // '%' and converting actually changes it.
    std::string path = zt::Utf8ToCp1252(pathUtf8);
    CZTPageNode* node = path.empty() ? nullptr : zt::ResolvePath(doc.Tree(), nullptr, path);
    if (!node && path.find('%') != std::string::npos) {
        const std::string other = Utf8EscapesToCp1252(path);
        if (other != path) node = zt::ResolvePath(doc.Tree(), nullptr, other);
    }
    if (!node) {
        // One line, like every other error of ztd.
        std::string text = zt::FormatMessage(zt::CoreMsg::PageNotFound, {pathUtf8});
        // Message texts may hold line breaks; turning them into spaces keeps the error on one
        // line.
        for (char& ch : text)
            if (ch == '\n') ch = ' ';
        std::cerr << "Fehler: " << text << "\n";
    }
    return node;
}

// Only a save refused after AskChoice cancelled gets the merge hint; every other failure has
// already been reported by the document through the prompter.
int Context::SaveBack() {
    if (doc.Save(docPath)) return kOk;
    // The file was replaced by a document without common revision while
    // this command ran: nothing was written, and how to merge is told.
    if (prompter.choiceCancelled && doc.LastSaveRefusal() == zt::kSaveCancelled)
        std::cerr << zt::FormatMessage(zt::ZtdMsg::NoCommonRevisionTool, {docPath, docPath}) << "\n";
    return kDocError;
}

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(char(c));
            }
        }
    }
    return out + "\"";
}

std::string U8(std::string_view cp1252) { return zt::Cp1252ToUtf8(cp1252); }

// Seconds since the epoch, shown in the local time zone.
std::string TimeText(int32_t t) {
    std::time_t tt = t;
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Eight lowercase hex digits, zero-padded: 255 gives "000000ff".
std::string Hex8(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

bool ReadFileBytes(const std::string& path, std::string& out) { return zt::ReadWholeFile(path, out); }

bool ReadStandardInput(std::string& out, size_t limit, std::string& error) {
    out.clear();
    char buffer[65536];
    for (;;) {
        // Reads the raw descriptor in 64 KiB chunks, bypassing std::cin's buffer.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR) continue;
            error = zt::FormatMessage(zt::CoreMsg::FileLoadError, {"-\n" + zt::SystemErrorText(errno)});
            return false;
        }
        // Checked before appending, so no more than limit bytes are held. On refusal out is
        // cleared, and the limit is shown in whole MiB (16777216 gives "16").
        if (out.size() + size_t(n) > limit) {
            out.clear();
            error = zt::FormatMessage(zt::ZtdMsg::StdinTooLarge, {std::to_string(limit >> 20)});
            return false;
        }
        out.append(buffer, size_t(n));
    }
}

int WriteOutputFile(Context& c, const std::string& path, std::string_view data) {
    // Goes through std::cout, so a failed write is reported by FinishOutput and not here.
    if (path == "-") { // standard output
        std::cout.write(data.data(), std::streamsize(data.size()));
        return kOk;
    }
    std::string why;
    if (zt::WriteFileReplacing(path, data, &why)) return kOk;
    return c.Fail(zt::FormatMessage(zt::ZtdMsg::FileWriteFailedWhy, {path, why}));
}

namespace {

// A buffer in front of descriptor 1 that remembers the first failed write.
class CheckedOutput : public std::streambuf {
public:
    CheckedOutput() { setp(buffer_, buffer_ + sizeof buffer_); }
    // The put area is reset first, so the buffer is free again even after a failure. Once a write
    // has failed, later data is discarded and the first error is kept.
    bool Drain() {
        const size_t n = size_t(pptr() - pbase());
        setp(buffer_, buffer_ + sizeof buffer_);
        if (n == 0 || failed_) return !failed_;
        std::string why;
        if (!zt::WriteAll(STDOUT_FILENO, std::string_view(buffer_, n), &why)) {
            failed_ = true;
            error_ = why;
        }
        return !failed_;
    }
    bool Failed() const { return failed_; }
    const std::string& Error() const { return error_; }

protected:
    // Called when the 64 KiB buffer is full. The buffer is drained and the pending character is
    // stored in it; eof on failure makes the stream set its error state.
    int_type overflow(int_type ch) override {
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    // std::cout.flush() reaches this and drains the buffer.
    int sync() override { return Drain() ? 0 : -1; }

private:
    char buffer_[1 << 16];
    bool failed_ = false;
    std::string error_;
};

CheckedOutput gOutput;

} // namespace

// Must run before a command writes to std::cout so its output is checked; main calls it just
// before running the command.
void RouteStandardOutput() { std::cout.rdbuf(&gOutput); }

int FinishOutput(int rc) {
    // The flush drains through sync; the extra Drain covers anything still buffered. A failed
    // write turns any status, kConflicts included, into kDocError.
    std::cout.flush();
    gOutput.Drain();
    if (!gOutput.Failed()) return rc;
    std::cerr << "Fehler: " << zt::FormatMessage(zt::ZtdMsg::OutputWriteFailed, {gOutput.Error()}) << "\n";
    return kDocError;
}

} // namespace ztd
