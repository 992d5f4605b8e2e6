// SPDX-License-Identifier: GPL-3.0-or-later
#include "docmodel.h"
#include "core/coremessages.h"

#include "base/fileio.h"
#include "base/names.h"
#include "base/system.h"
#include "core/compress.h"
#include "core/extbytes.h"
#include "security/securitymessages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An empty path is skipped, and a failed unlink is ignored.
void RemoveFile(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

} // namespace

// ---------------------------------------------------------------- file data

std::string CZTFileData::ExternalFile() const { return zt::JoinPath(base, extPath); }
std::string CZTFileData::TempFile() const { return zt::JoinPath(base, tempPath); }

// Resets every content location and flag to "no content", including the keys the content was
// written with. Name, times, ext, method and lengths stay as they are; StoreContent sets the
// method and lengths right after calling this.
void CZTFileData::ClearContent() {
    contentKeys.reset();
    data.clear();
    inMemory = false;
    base.clear();
    extPath.clear();
    tempPath.clear();
    inExternal = inTemp = filesOnDisk = missing = false;
}

namespace {

// The first four bytes name the key ring item's format. Either of the two tags is read, while
// WriteExternalContent writes only "ZT08".
bool IsItemTag(std::string_view bytes) {
    return bytes.size() >= 4 && (bytes.compare(0, 4, "ZT07") == 0 || bytes.compare(0, 4, "ZT08") == 0);
}

// The zero padding of the last cipher block follows the compressed buffer; the
// record's stored length tells where it ends, else the end of the deflate stream.
void DropPadding(std::string& buffer, int64_t storedLength) {
    // The stored length is used only when it lies inside the buffer and is at most 15 bytes short
    // of its end. Example: a 1040-byte buffer with stored length 1030 keeps 1030 bytes; with
    // stored length 1000 the gap of 40 is too large, so CompressedBufferLength decides instead.
    size_t keep = buffer.size();
    if (storedLength >= 0 && uint64_t(storedLength) <= buffer.size() && buffer.size() - size_t(storedLength) < 16)
        keep = size_t(storedLength);
    else
        keep = zt::CompressedBufferLength(buffer);
    // Nothing to drop when the end found is at or past the buffer's end.
    if (keep >= buffer.size()) return;
    // The tail is cut only when every byte in it is zero; any other byte leaves the buffer whole.
    for (size_t i = keep; i < buffer.size(); ++i)
        if (buffer[i] != 0) return;
    buffer.resize(keep);
}

} // namespace

// The result is always a buffer in the in-memory compressed form. An encrypted item is decrypted,
// a gzip file is converted, and any other plain file is compressed here. A read failure leaves the
// reason in `error` when it is given.
bool ReadExternalContent(const std::string& path, std::string& buffer, std::string* error,
                         const zt::CZtKeyRing* keys, int64_t storedLength) {
    std::string bytes;
    if (!zt::ReadWholeFile(path, bytes, error)) return false;
    buffer.clear();
    // Keys that are present but locked take the plain path, where an encrypted file is refused.
    if (keys && keys->State() == zt::CZtKeyRing::kUnlocked) {
        // The files of an encrypted document are items of its key ring and
        // nothing else: a plain file put in their place is not taken.
        if (!IsItemTag(bytes)) {
            if (error) *error = "content file is not encrypted";
            return false;
        }
        bool mismatch = false;
        // The four-byte tag and the rest of the file are passed separately. `mismatch` picks the
        // message for an authentication failure over the generic one.
        auto plain = keys->ReadItem(std::string_view(bytes).substr(0, 4), std::string_view(bytes).substr(4), &mismatch);
        if (!plain) {
            if (error) *error = mismatch ? zt::MessageText(zt::SecurityMsg::DataMacBad) : "damaged encrypted content";
            return false;
        }
        buffer.assign(plain->view());
        // Decrypted bytes may carry the zero padding of the last cipher block.
        DropPadding(buffer, storedLength);
        return true;
    }
    // Without keys, an empty file is empty content and counts as success.
    if (bytes.empty()) return true;
    // 0x1F 0x8B is the gzip magic number.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0x1F && uint8_t(bytes[1]) == 0x8B) {
        if (!zt::GzipToBuffer(bytes, buffer)) {
            if (error) *error = "damaged gzip data";
            return false;
        }
        return true;
    }
    if (IsItemTag(bytes)) {
        if (error) *error = "encrypted content without a key";
        return false;
    }
    // Any other bytes are taken as the raw content. An empty result from the compressor counts as
    // failure, which a non-empty file always reaches here.
    buffer = zt::CompressBuffer(bytes);
    return !buffer.empty();
}

// This is the counterpart of ReadExternalContent. `buffer` must be in the in-memory compressed
// form; it is stored as an encrypted "ZT08" item when the keys are unlocked, else as gzip.
bool WriteExternalContent(const std::string& path, std::string_view buffer, std::string* error,
                          const zt::CZtKeyRing* keys) {
    if (keys && keys->State() == zt::CZtKeyRing::kUnlocked) {
        // On the encrypted path a non-empty buffer under 8 bytes is refused before it is
        // encrypted. On the plain path BufferToGzip does the checking.
        if (!buffer.empty() && buffer.size() < 8) {
            if (error) *error = "content is not a compressed buffer";
            return false;
        }
        auto item = keys->WriteItem("ZT08", buffer);
        if (!item) {
            if (error) *error = "encryption failed";
            return false;
        }
        return zt::WriteFileReplacing(path, *item, error);
    }
    std::string gz;
    if (!zt::BufferToGzip(buffer, gz)) {
        if (error) *error = "content is not a compressed buffer";
        return false;
    }
    return zt::WriteFileReplacing(path, gz, error);
}

namespace zt {

// The limit is shown in whole megabytes, rounded down. For example, a limit of 0x10000000 bytes
// reads "256 MB".
std::string ContentLimitText() { return std::to_string(kMaxContentBytes >> 20) + " MB"; }

std::string ContentTooLargeText(const std::string& what) {
    return FormatMessage(CoreMsg::ContentTooLarge, {what, ContentLimitText()});
}

} // namespace zt

// ---------------------------------------------------------------- header

void CZTDiscInfo::Reset(const std::string& user) {
    // Creation and modification share one stamp and one user. The title and server string are
    // emptied.
    marker = kMarker;
    ctime = mtime = zt::NowStamp();
    createdBy = modifiedBy = user;
    title.clear();
    serverString.clear();
}

// ---------------------------------------------------------------- page record

CZTPageRecord CZTPageRecord::New(const std::string& user) {
    // The new record is marked valid, with both stamps taken at one moment and both users set to
    // `user`.
    CZTPageRecord r;
    r.valid = true;
    r.ctime = r.mtime = zt::NowStamp();
    r.createdBy = r.modifiedBy = user;
    return r;
}

// Copies the page data and the valid flag; every member not named here starts at its default.
CZTPageRecord::CZTPageRecord(const CZTPageRecord& o) : CZTPageData(o), valid(o.valid) {}

// Goes through the copy constructor and then the move assignment, so an assigned record gets the
// same members as a copied one.
CZTPageRecord& CZTPageRecord::operator=(const CZTPageRecord& o) {
    if (this != &o) {
        CZTPageRecord copy(o);
        *this = std::move(copy);
    }
    return *this;
}

// The text is read once and kept in textCache_; the returned pointer belongs to the record until
// Touch drops the cache. Shared content is read through ReadShared; other content is decompressed.
// Either failure sets damaged_ and returns null without filling the cache, so the next call reads
// again.
const std::string* CZTPageRecord::GetText() const {
    if (textCache_) return textCache_.get();
    // A page without text gives null without being marked damaged. This covers method 0, which
    // Touch leaves and SetText keeps for an empty text.
    if (method != 1 || content.empty()) return nullptr;
    if (content.IsShared()) {
        // Checked against its revision's SHA-1 (or its chunks' CRC-32) when read.
        auto text = std::make_unique<std::string>();
        if (!content.ReadShared(*text, &readError_)) {
            damaged_ = true;
            return nullptr;
        }
        textCache_ = std::move(text);
        return textCache_.get();
    }
    auto text = std::make_unique<std::string>();
    if (!zt::DecompressBuffer(content, *text)) {
        damaged_ = true;
        return nullptr;
    }
    textCache_ = std::move(text);
    return textCache_.get();
}

// Marks the page modified and drops all of its content and checks. Afterwards method 0 means "no
// text", until a setter stores new content.
void CZTPageRecord::Touch(const std::string& user) {
    mtime = zt::NowStamp();
    modifiedBy = user;
    textCache_.reset();
    damaged_ = false;
    readError_.clear();
    content.clear();
    storedLength = uncompressedLength = 0;
    crc = 0;
    method = 0;
}

// The size limit is checked before Touch, so a text that is too large leaves the record unchanged.
// A compression failure comes after Touch, and leaves the page touched and empty.
bool CZTPageRecord::SetText(std::string_view text, const std::string& user) {
    if (int64_t(text.size()) > zt::kMaxContentBytes) return false;
    Touch(user);
    if (text.empty()) return true;
    std::string buffer = zt::CompressBuffer(text);
    if (buffer.empty()) return false;
    content = std::move(buffer);
    // Both lengths fit int32_t because the text passed the kMaxContentBytes check. The cache is
    // filled with the plain text, so GetText needs no decompression right after.
    storedLength = int32_t(content.size());
    uncompressedLength = int32_t(text.size());
    crc = zt::Crc32(text);
    method = 1;
    textCache_ = std::make_unique<std::string>(text);
    return true;
}

// Touch comes first, so every failure leaves the page emptied. BufferPrefix yields the
// uncompressed length and CRC; a buffer without a readable prefix succeeds only when it is empty,
// as an empty page. The cache stays empty, and GetText decompresses on demand.
bool CZTPageRecord::SetCompressedText(std::string buffer, const std::string& user) {
    Touch(user);
    uint32_t len = 0, c = 0;
    if (!zt::BufferPrefix(buffer, len, c)) return buffer.empty();
    if (int64_t(len) > zt::kMaxContentBytes || int64_t(buffer.size()) > INT32_MAX) return false;
    content = std::move(buffer);
    storedLength = int32_t(content.size());
    uncompressedLength = int32_t(len);
    crc = c;
    method = 1;
    return true;
}

// The page's ext bytes are replaced whole by what SetExtItem returns.
void CZTPageRecord::SetExtItem(uint32_t kind, std::string_view data) { ext = zt::SetExtItem(ext, kind, data); }

// ---------------------------------------------------------------- file record

CZTFileRecord CZTFileRecord::New(std::string_view name, const std::string& user) {
    // The new record is marked valid, with `name`, both stamps from one moment and both users set
    // to `user`.
    CZTFileRecord r;
    r.valid = true;
    r.name = std::string(name);
    r.ctime = r.mtime = zt::NowStamp();
    r.createdBy = r.modifiedBy = user;
    return r;
}

// A copy never owns the temp file, so StoreContent moves a temp file into the document only for
// the record that owns it.
CZTFileRecord::CZTFileRecord(const CZTFileRecord& o)
    : CZTFileData(o), valid(o.valid), longName(o.longName), sourcePath(o.sourcePath), ownsTempFile(false) {}

CZTFileRecord& CZTFileRecord::operator=(const CZTFileRecord& o) {
    if (this != &o) {
        CZTFileRecord copy(o);
        *this = std::move(copy);
    }
    return *this;
}

// Sources are tried in this order: a shared range, in-memory data, an outside source file, the
// external file, then the temp copy. `raw` is true only for stored bytes kept in memory with
// method 0; the caller then has the content itself and not a compressed buffer.
bool CZTFileRecord::LoadCompressed(std::string& buffer, bool& raw, std::string* error) const {
    raw = false;
    if (inMemory && data.IsShared()) {
        // A range of the last revision's body: read now (it may be in the
        // document file, which another program may have changed).
        std::string text;
        if (!data.ReadShared(text, error)) return false;
        // The shared text is wrapped by StoreBuffer, and `raw` stays false, so GetText passes it
        // through DecompressBuffer like any other buffer.
        buffer = zt::StoreBuffer(text);
        return true;
    }
    if (inMemory) {
        buffer = data;
        raw = MethodLow() == 0 && !data.empty();
        return true;
    }
    if (!sourcePath.empty()) {
        std::string bytes;
        // An outside file is read whole up to kMaxContentBytes and compressed. An empty file gives
        // an empty buffer, and that counts as success.
        if (!zt::ReadWholeFile(sourcePath, bytes, error, uint64_t(zt::kMaxContentBytes))) return false;
        buffer = zt::CompressBuffer(bytes);
        return bytes.empty() || !buffer.empty();
    }
    // A failed read of the external file falls through to the temp copy. Its error text may be
    // overwritten by the temp read.
    if (inExternal && !missing && ReadExternalContent(ExternalFile(), buffer, error, contentKeys.get(), storedLength))
        return true;
    if (inTemp && ReadExternalContent(TempFile(), buffer, error, contentKeys.get(), storedLength)) return true;
    // A file with no content source at all is empty content, not an error.
    if (!HasContentSource()) {
        buffer.clear();
        return true; // a file without content
    }
    // The generic message is set only when no reader left a more specific one.
    if (error && error->empty()) *error = "content file missing";
    return false;
}

// The text is kept in textCache_ after the first read. A shared method-1 range is read directly as
// text; everything else goes through LoadCompressed and is decompressed unless raw. An empty
// buffer gives an empty text, not null.
const std::string* CZTFileRecord::GetText(std::string* error) const {
    if (textCache_) return textCache_.get();
    if (inMemory && data.IsShared() && MethodLow() == 1) {
        // Checked against its revision's SHA-1 (or its chunks' CRC-32) when read.
        auto text = std::make_unique<std::string>();
        if (!data.ReadShared(*text, error)) return nullptr;
        textCache_ = std::move(text);
        return textCache_.get();
    }
    std::string buffer;
    bool raw = false;
    if (!LoadCompressed(buffer, raw, error)) return nullptr;
    auto text = std::make_unique<std::string>();
    if (raw) {
        *text = std::move(buffer);
    } else if (!buffer.empty() && !zt::DecompressBuffer(buffer, *text, error)) {
        return nullptr;
    }
    textCache_ = std::move(text);
    return textCache_.get();
}

// The limit check and compression come before ClearContent, so a failure leaves the record as it
// was. Empty bytes give in-memory content with method 0, zero lengths and CRC 0. sourcePath is
// cleared and ownsTempFile dropped so that LoadCompressed finds only `data`.
bool CZTFileRecord::SetContent(std::string_view bytes, const std::string& user) {
    if (int64_t(bytes.size()) > zt::kMaxContentBytes) return false;
    std::string buffer = zt::CompressBuffer(bytes);
    if (!bytes.empty() && buffer.empty()) return false;
    ClearContent();
    sourcePath.clear();
    ownsTempFile = false;
    data = std::move(buffer);
    inMemory = true;
    method = data.empty() ? 0 : 1;
    storedLength = int32_t(data.size());
    uncompressedLength = int32_t(bytes.size());
    crc = bytes.empty() ? 0 : zt::Crc32(bytes);
    mtime = zt::NowStamp();
    modifiedBy = user;
    textCache_ = std::make_unique<std::string>(bytes);
    return true;
}

// ---------------------------------------------------------------- core

CZTDocCore::CZTDocCore() : user(zt::CurrentUserName()), nodes_(1) {}

// Each temp copy is removed. fs::remove removes a directory only when it is empty, and its error
// is ignored, so a temp directory still holding files stays.
CZTDocCore::~CZTDocCore() {
    // Temp copies belong to the open document only.
    for (auto& node : nodes_)
        for (auto& f : node.files)
            if (f.inTemp) RemoveFile(f.TempFile());
    if (!path.empty() && tempDirectory && directoryForm) {
        std::error_code ec;
        fs::remove(TempDirectoryPath(), ec); // only when empty
    }
}

// Every member is swapped, including the keys (through SwapKeys) and the cached file key snapshot,
// so the snapshot stays with the ring it was cloned from.
void CZTDocCore::Swap(CZTDocCore& other) {
    using std::swap;
    swap(path, other.path);
    swap(directoryForm, other.directoryForm);
    swap(tempDirectory, other.tempDirectory);
    swap(keepExternal, other.keepExternal);
    swap(markExternal, other.markExternal);
    swap(docExt, other.docExt);
    swap(scheduledDeletions, other.scheduledDeletions);
    swap(missingContent, other.missingContent);
    swap(user, other.user);
    swap(history, other.history);
    keyRing.SwapKeys(other.keyRing);
    swap(encryptionOff, other.encryptionOff);
    swap(nodes_, other.nodes_);
    swap(fileKeys_, other.fileKeys_);
    swap(source_, other.source_);
    swap(pending_, other.pending_);
    swap(failures_, other.failures_);
    swap(pendingFiles_, other.pendingFiles_);
}

// Only the document's properties, the missing-content list and the nodes change places. Pending
// marks, failures and the content source stay with their object.
void CZTDocCore::SwapPages(CZTDocCore& other) {
    using std::swap;
    swap(docExt, other.docExt);
    swap(missingContent, other.missingContent);
    swap(nodes_, other.nodes_);
}

// Pending idents are kept only when a source is given. Old failures and the pending file marks are
// dropped either way.
void CZTDocCore::SetContentSource(CZTContentSource* source, std::set<int32_t> pending) {
    source_ = source;
    pending_ = source ? std::move(pending) : std::set<int32_t>{};
    failures_.clear();
    pendingFiles_.clear();
}

// Returns true at once for a node that is not pending. Without a source, the failure is recorded
// with try_emplace, which keeps any earlier message, and the node stays pending.
bool CZTDocCore::EnsureContent(int32_t ident) const {
    if (!pending_.count(ident)) return true;
    if (!source_) {
        failures_.try_emplace(ident, "content not available");
        return false;
    }
    // A node that failed is not asked for again on every read (each would
    // be another round trip and another message); EnsureContentOf tries
    // again.
    if (failures_.count(ident)) return false;
    // The source stores through the ordinary operations: the node is not
    // pending while it runs, and pending again when the fetch failed.
    pending_.erase(ident);
    // The fetch stores through non-const operations, hence the const_cast.
    std::string error;
    auto* self = const_cast<CZTDocCore*>(this);
    if (source_->FetchNode(*self, ident, error)) {
        failures_.erase(ident);
        return true;
    }
    // After this, every call stops at the failures_ check above until EnsureContentOf tries again
    // and succeeds.
    pending_.insert(ident);
    failures_[ident] = error.empty() ? std::string("fetch failed") : error;
    return false;
}

// Collects every node whose body is pending plus every node with pending files. Empty name sets
// are skipped.
bool CZTDocCore::EnsureAllContent() const {
    std::set<int32_t> idents = pending_;
    for (const auto& [ident, names] : pendingFiles_)
        if (!names.empty()) idents.insert(ident);
    return EnsureContentOf(idents);
}

// Only pages with something pending are passed on, so a fully loaded list fetches nothing.
bool CZTDocCore::EnsureContentOf(const CZTPageList& pages) const {
    std::set<int32_t> idents;
    for (const auto& e : pages) {
        auto files = pendingFiles_.find(e.ident);
        if (pending_.count(e.ident) || (files != pendingFiles_.end() && !files->second.empty())) idents.insert(e.ident);
    }
    return EnsureContentOf(idents);
}

// Unlike EnsureContent, this ignores earlier failures and always asks again. `left` gets every
// ident to fetch; `nodes` gets those whose body was pending. Example: ident 3 has its body pending
// and ident 5 only files, so left={3,5} and nodes={3}. If `left` comes back as {5}, 3 is done, 5
// is not pending again since it is not in `nodes`, the result is false, and the error goes under
// 5.
bool CZTDocCore::EnsureContentOf(std::set<int32_t> idents) const {
    // A node whose body is here but some files are not goes to the source
    // too; only the pending nodes are pending again when it fails.
    std::set<int32_t> left, nodes;
    for (int32_t ident : idents) {
        auto files = pendingFiles_.find(ident);
        if (pending_.erase(ident)) {
            left.insert(ident);
            nodes.insert(ident);
        } else if (files != pendingFiles_.end() && !files->second.empty()) {
            left.insert(ident);
        }
    }
    if (left.empty()) return true;
    if (!source_) {
        // Without a source the pending marks come back and no failure is recorded.
        pending_.insert(nodes.begin(), nodes.end());
        return false;
    }
    const std::set<int32_t> wanted = left;
    std::string error;
    const bool ok = source_->FetchNodes(*const_cast<CZTDocCore*>(this), left, error);
    // What the source did not store stays pending.
    for (int32_t ident : left)
        if (nodes.count(ident)) pending_.insert(ident);
    for (int32_t ident : wanted)
        if (!left.count(ident)) failures_.erase(ident);
    if (!ok || !left.empty()) {
        // The error is recorded under only the smallest ident still left, and only when none is
        // there already.
        if (!left.empty() && !failures_.count(*left.begin()))
            failures_[*left.begin()] = error.empty() ? std::string("fetch failed") : error;
        return false;
    }
    return true;
}

// Lists a file whose content is not here yet, on a node whose body is here. Refused for ident ≤ 0,
// an empty name, a pending body or a name already listed. Only the metadata is copied; the entry
// has no content location until PutFile stores one.
bool CZTDocCore::AddPendingFile(int32_t ident, const CZTFileData& listed) {
    if (ident <= 0 || listed.name.empty() || Pending(ident)) return false;
    CZTNode& n = NodeGrow(ident);
    for (const auto& f : n.files)
        if (f.name == listed.name) return false;
    CZTFileEntry e;
    e.name = listed.name;
    e.method = listed.method;
    e.storedLength = listed.storedLength;
    e.uncompressedLength = listed.uncompressedLength;
    e.crc = listed.crc;
    e.mtime = listed.mtime;
    e.ctime = listed.ctime;
    e.createdBy = listed.createdBy;
    e.modifiedBy = listed.modifiedBy;
    e.ext = listed.ext;
    n.used = true;
    n.files.push_back(std::move(e));
    pendingFiles_[ident].insert(listed.name);
    return true;
}

bool CZTDocCore::FilePending(int32_t ident, std::string_view name) const {
    auto it = pendingFiles_.find(ident);
    return it != pendingFiles_.end() && it->second.find(name) != it->second.end();
}

// An empty `names` asks for every pending file of the node. The result is false when any wanted
// file is still marked afterwards, even if the source reported success.
bool CZTDocCore::EnsureFiles(int32_t ident, const std::vector<std::string>& names) const {
    auto it = pendingFiles_.find(ident);
    if (it == pendingFiles_.end()) return true;
    std::vector<std::string> wanted;
    for (const auto& n : it->second)
        if (names.empty() || std::find(names.begin(), names.end(), n) != names.end()) wanted.push_back(n);
    if (wanted.empty()) return true;
    if (!source_) return false;
    std::string error;
    const bool ok = source_->FetchFiles(*const_cast<CZTDocCore*>(this), ident, wanted, error);
    // PutFile took the mark of every file that arrived.
    for (const auto& n : wanted)
        if (FilePending(ident, n)) return false;
    return ok;
}

// A node's name set is removed once it is empty.
void CZTDocCore::FileArrived(int32_t ident, std::string_view name) {
    auto it = pendingFiles_.find(ident);
    if (it == pendingFiles_.end()) return;
    auto f = it->second.find(name);
    if (f != it->second.end()) it->second.erase(f);
    if (it->second.empty()) pendingFiles_.erase(it);
}

// A message is reported only while the node is still pending. An old message for a node fetched or
// deleted since then is hidden.
const std::string* CZTDocCore::FetchFailure(int32_t ident) const {
    auto it = failures_.find(ident);
    return it == failures_.end() || !pending_.count(ident) ? nullptr : &it->second;
}

// Ident 0 and idents past the end give null; the vector never grows here.
CZTNode* CZTDocCore::Node(int32_t ident) {
    return ident > 0 && ident < int32_t(nodes_.size()) ? &nodes_[size_t(ident)] : nullptr;
}
const CZTNode* CZTDocCore::Node(int32_t ident) const {
    return ident > 0 && ident < int32_t(nodes_.size()) ? &nodes_[size_t(ident)] : nullptr;
}

// Grows the vector so `ident` exists. A reference from here is invalidated by any later NodeGrow
// or AppendNode that grows the vector.
CZTNode& CZTDocCore::NodeGrow(int32_t ident) {
    if (ident >= int32_t(nodes_.size())) nodes_.resize(size_t(ident) + 1);
    return nodes_[size_t(ident)];
}

// Keeps nodes 0 to count−1 and removes the temp copies of the rest. Example: 10 nodes and
// Truncate(4) keeps idents 1 to 3. A count below 1 is ignored, so node 0 always stays.
void CZTDocCore::Truncate(int32_t count) {
    if (count >= 1 && count < int32_t(nodes_.size())) {
        for (size_t i = size_t(count); i < nodes_.size(); ++i)
            for (auto& f : nodes_[i].files)
                if (f.inTemp) RemoveFile(f.TempFile());
        nodes_.resize(size_t(count));
    }
}

// The new ident is the old size of the vector.
int32_t CZTDocCore::AppendNode() {
    nodes_.emplace_back();
    nodes_.back().used = true;
    return int32_t(nodes_.size()) - 1;
}

// Returns an invalid record for ident ≤ 0 or a failed fetch. Otherwise the record is valid, even
// for an unused node, which NodeGrow creates when the ident lies past the end.
CZTPageRecord CZTDocCore::GetPage(int32_t ident) {
    CZTPageRecord r;
    if (ident <= 0 || !EnsureContent(ident)) return r;
    static_cast<CZTPageData&>(r) = NodeGrow(ident);
    r.valid = true;
    return r;
}

// Only the page data is moved into the node; its files stay.
bool CZTDocCore::PutPage(int32_t ident, CZTPageRecord record) {
    if (!record.valid || ident <= 0 || !EnsureContent(ident)) return false;
    CZTNode& n = NodeGrow(ident);
    static_cast<CZTPageData&>(n) = std::move(static_cast<CZTPageData&>(record));
    n.used = true;
    return true;
}

// Compares path components after weakly_canonical, not string prefixes. /d/doc holds /d/doc/a.gz,
// but not /d/docx/a, because "docx" differs from "doc". The directory itself is not inside, since
// the target needs a further component.
bool CZTDocCore::InsideDocumentDirectory(const std::string& file) const {
    if (path.empty() || file.empty()) return false;
    std::error_code ec;
    fs::path dir = fs::weakly_canonical(fs::path(path), ec);
    if (ec) return false;
    fs::path target = fs::weakly_canonical(fs::path(file), ec);
    if (ec) return false;
    auto d = dir.begin(), t = target.begin();
    for (; d != dir.end(); ++d, ++t)
        if (t == target.end() || *d != *t) return false;
    return t != target.end();
}

void CZTDocCore::ScheduleDeletion(const std::string& file) {
    if (InsideDocumentDirectory(file)) scheduledDeletions.push_back(file);
}

// This document's own external files are only scheduled, for DeleteScheduledFiles to remove later;
// temp copies go at once.
void CZTDocCore::ReleaseFiles(CZTNode& node) {
    for (auto& f : node.files) {
        if (f.inExternal && f.filesOnDisk && f.base == path) ScheduleDeletion(f.ExternalFile());
        if (f.inTemp) RemoveFile(f.TempFile());
    }
    node.files.clear();
}

// Always returns true. The pending marks go first, so the ident is never fetched later. The node
// is reset to its default and is no longer marked used.
bool CZTDocCore::DeletePage(int32_t ident) {
    pending_.erase(ident);
    failures_.erase(ident);
    pendingFiles_.erase(ident);
    CZTNode* n = Node(ident);
    if (!n) return true;
    ReleaseFiles(*n);
    *n = CZTNode();
    return true;
}

// FileCount asks the content source for a pending node's file count; without a source it answers
// 0.
int32_t CZTDocCore::FileCount(int32_t ident) const {
    // Counting is no reason to fetch: the source knows how many there are.
    if (Pending(ident)) return source_ ? source_->PendingFileCount(ident) : 0;
    const CZTNode* n = Node(ident);
    return n ? int32_t(n->files.size()) : 0;
}

// Works as a cursor over the node's file names: each call returns the name at `position` and
// advances it. Past the last file, or on a failed fetch, position becomes −1 and the name is
// empty.
std::string CZTDocCore::FileName(int32_t ident, int32_t& position) const {
    const CZTNode* n = EnsureContent(ident) ? Node(ident) : nullptr;
    if (!n || position < 0 || position >= int32_t(n->files.size())) {
        position = -1;
        return {};
    }
    return n->files[size_t(position++)].name;
}

// `n` is looked up again after EnsureFiles, because the fetch stores through PutFile, which may
// grow the vector and leave the old pointer dangling.
CZTFileRecord CZTDocCore::GetFile(int32_t ident, std::string_view name) const {
    CZTFileRecord r;
    const CZTNode* n = EnsureContent(ident) ? Node(ident) : nullptr;
    if (!n) return r;
    // A file listed without its content: fetched now, or not there.
    if (FilePending(ident, name) && !EnsureFiles(ident, {std::string(name)})) return r;
    n = Node(ident);
    for (const auto& f : n->files) {
        if (f.name == name) {
            static_cast<CZTFileData&>(r) = f;
            r.valid = true;
            return r;
        }
    }
    return r;
}

std::string CZTDocCore::TempDirectoryPath() const { return zt::JoinPath(path, "/ZTTmp/") + ""; }

// create_directories also succeeds when the directory already exists.
bool CZTDocCore::EnsureTempDirectory(std::string* error) {
    std::error_code ec;
    fs::create_directories(zt::JoinPath(path, "/ZTTmp"), ec);
    if (ec) {
        if (error) *error = ec.message();
        return false;
    }
    return true;
}

// Moves the record's content into `entry` in this document's own form. For the directory form that
// is a file in the temp directory or the document directory; otherwise it is an in-memory buffer.
// Raw content is compressed first, and the size limits are checked before anything is written.
bool CZTDocCore::StoreContent(CZTFileEntry& entry, const CZTFileRecord& record, std::string* error) {
    std::string buffer;
    bool raw = false;
    if (!record.LoadCompressed(buffer, raw, error)) return false;
    if (raw) buffer = zt::CompressBuffer(buffer);
    uint32_t len = 0, crc = 0;
    // An empty buffer skips the prefix, so its length and CRC stay 0.
    if (!buffer.empty() && !zt::BufferPrefix(buffer, len, crc)) return false;
    if (int64_t(len) > zt::kMaxContentBytes || buffer.size() > size_t(INT32_MAX)) {
        if (error) *error = zt::ContentTooLargeText(record.name);
        return false;
    }
    // The size is taken here because the buffer is moved into entry.data below.
    const size_t bufferSize = buffer.size();

    if (directoryForm) {
        std::string dir = tempDirectory ? "/ZTTmp/" : "/";
        // lstat counts every existing name, dangling links included, so the new file never lands
        // on one.
        std::string rel = zt::MakeUniqueName(dir + zt::DiskFileName(record.name) + ".gz", [&](const std::string& r) {
            struct stat st;
            return lstat(zt::JoinPath(path, r).c_str(), &st) == 0;
        });
        std::string target = zt::JoinPath(path, rel);
        auto keys = FileKeys();
        // The owned temp file is renamed instead of rewritten only when all of these hold: it is
        // the only content source, it was written with the current key snapshot, and it lies
        // inside the document. A failed rename falls back to writing.
        if (record.ownsTempFile && record.inTemp && !record.inMemory && record.sourcePath.empty() &&
            record.contentKeys == keys && InsideDocumentDirectory(record.TempFile()) &&
            ::rename(record.TempFile().c_str(), target.c_str()) == 0) {
            // moved within the document
        } else if (!WriteExternalContent(target, buffer, error, FileRing())) {
            return false;
        }
        entry.ClearContent();
        // The entry keeps the keys its file was written with, for reading it later.
        entry.contentKeys = std::move(keys);
        entry.base = path;
        if (tempDirectory) {
            entry.tempPath = rel;
            entry.inTemp = true;
        } else {
            entry.extPath = rel;
            entry.inExternal = true;
        }
        entry.filesOnDisk = true;
    } else {
        entry.ClearContent();
        entry.data = std::move(buffer);
        entry.inMemory = true;
    }
    entry.method = bufferSize ? 1 : 0;
    entry.storedLength = int32_t(bufferSize);
    entry.uncompressedLength = int32_t(len);
    entry.crc = crc;
    return true;
}

// Returns 1 for a new file, −1 for a replaced one and 0 on failure. Negative lengths are refused
// too.
int CZTDocCore::PutFile(int32_t ident, const CZTFileRecord& record, std::string* error) {
    if (ident <= 0 || record.name.empty()) return 0;
    if (record.uncompressedLength < 0 || int64_t(record.uncompressedLength) > zt::kMaxContentBytes ||
        record.storedLength < 0) {
        if (error) *error = zt::ContentTooLargeText(record.name);
        return 0;
    }
    if (!EnsureContent(ident)) {
        if (error) {
            const std::string* why = FetchFailure(ident);
            *error = why ? *why : std::string("content not available");
        }
        return 0;
    }
    if (directoryForm && tempDirectory && !EnsureTempDirectory(error)) return 0;
    CZTNode& n = NodeGrow(ident);
    n.used = true;
    // Only names, times, users and ext come from the record; StoreContent sets the content fields.
    auto copyFields = [&](CZTFileEntry& e) {
        e.name = record.name;
        e.mtime = record.mtime;
        e.ctime = record.ctime;
        e.createdBy = record.createdBy;
        e.modifiedBy = record.modifiedBy;
        e.ext = record.ext;
    };
    for (auto& e : n.files) {
        if (e.name == record.name) {
            // The new content is stored first, so the old files are removed or scheduled only once
            // it succeeded.
            CZTFileEntry fresh;
            if (!StoreContent(fresh, record, error)) return 0;
            // The replaced content's files go: temp copies now, document files after the next save.
            if (e.inTemp && !(fresh.inTemp && fresh.tempPath == e.tempPath)) RemoveFile(e.TempFile());
            if (e.inExternal && e.filesOnDisk && e.base == path) ScheduleDeletion(e.ExternalFile());
            copyFields(fresh);
            e = std::move(fresh);
            // Storing a file also takes its pending mark.
            FileArrived(ident, record.name);
            return -1;
        }
    }
    CZTFileEntry fresh;
    if (!StoreContent(fresh, record, error)) return 0;
    copyFields(fresh);
    n.files.push_back(std::move(fresh));
    FileArrived(ident, record.name);
    return 1;
}

// A missing node or file is not an error. FileArrived also drops the pending mark of a file listed
// but never fetched.
bool CZTDocCore::DeleteFile(int32_t ident, std::string_view name) {
    if (!EnsureContent(ident)) return false;
    CZTNode* n = Node(ident);
    if (!n) return true;
    for (auto it = n->files.begin(); it != n->files.end(); ++it) {
        if (it->name == name) {
            if (it->inExternal && it->filesOnDisk && it->base == path) ScheduleDeletion(it->ExternalFile());
            if (it->inTemp) RemoveFile(it->TempFile());
            n->files.erase(it);
            FileArrived(ident, name);
            return true;
        }
    }
    return true;
}

// Ident −1 means the document's own properties. A pending node answers false and is not fetched
// here.
bool CZTDocCore::GetExtItem(int32_t ident, uint32_t kind, std::string_view& data) const {
    if (ident == -1) return zt::FindExtItem(docExt, kind, data);
    // The properties of a page not fetched yet are not here; whatever needs
    // all of them fetches everything first.
    const CZTNode* n = Pending(ident) ? nullptr : Node(ident);
    return n && zt::FindExtItem(n->ext, kind, data);
}

// A pending node is fetched first, so the item is set on its fetched properties.
bool CZTDocCore::SetExtItem(int32_t ident, uint32_t kind, std::string_view data) {
    if (ident == -1) {
        docExt = zt::SetExtItem(docExt, kind, data);
        return true;
    }
    CZTNode* n = EnsureContent(ident) ? Node(ident) : nullptr;
    if (!n) return false;
    n->ext = zt::SetExtItem(n->ext, kind, data);
    return true;
}

// Brings the object back to an empty document with one placeholder node. path and tempDirectory
// are kept, and the temp directory is removed only when empty.
void CZTDocCore::Clear() {
    for (auto& node : nodes_)
        for (auto& f : node.files)
            if (f.inTemp) RemoveFile(f.TempFile());
    if (directoryForm && !path.empty()) {
        std::error_code ec;
        fs::remove(zt::JoinPath(path, "/ZTTmp"), ec); // only when empty
    }
    nodes_.assign(1, CZTNode());
    source_ = nullptr;
    pending_.clear();
    failures_.clear();
    pendingFiles_.clear();
    keyRing.Clear();
    fileKeys_.reset();
    encryptionOff = false;
    directoryForm = false;
    keepExternal = markExternal = false;
    docExt.clear();
    scheduledDeletions.clear();
    missingContent.clear();
    history.Clear();
    user = zt::CurrentUserName();
}

// File entries share this snapshot of the key ring. It is cloned again only when the document key
// changes, so entries written earlier keep the snapshot they were encrypted with. A ring that is
// not unlocked drops it and gives null.
std::shared_ptr<const zt::CZtKeyRing> CZTDocCore::FileKeys() {
    if (keyRing.State() != zt::CZtKeyRing::kUnlocked) {
        fileKeys_.reset();
        return nullptr;
    }
    if (!fileKeys_ || !(fileKeys_->DocumentKey() == keyRing.DocumentKey())) {
        std::shared_ptr<zt::CZtKeyRing> snapshot = keyRing.Clone();
        snapshot->SetPrompter(nullptr); // readers report through their error text
        fileKeys_ = std::move(snapshot);
    }
    return fileKeys_;
}

// Gives the live ring only when it is unlocked, else null.
const zt::CZtKeyRing* CZTDocCore::FileRing() const {
    return keyRing.State() == zt::CZtKeyRing::kUnlocked ? &keyRing : nullptr;
}

// Removal failures are ignored; the list is emptied either way.
void CZTDocCore::DeleteScheduledFiles() {
    for (const auto& p : scheduledDeletions) RemoveFile(p);
    scheduledDeletions.clear();
}

// Repacks the method-1 page bodies and in-memory files of the listed pages. storedLength changes
// only where PackBuffer reports true. Idents without a node are skipped.
void CZTDocCore::PackContents(const CZTPageList& pages) {
    for (const auto& entry : pages) {
        CZTNode* n = Node(entry.ident);
        if (!n) continue;
        if (n->method == 1 && zt::PackBuffer(n->content.Mutable())) n->storedLength = int32_t(n->content.size());
        for (auto& f : n->files)
            if (f.inMemory && f.MethodLow() == 1 && zt::PackBuffer(f.data.Mutable())) f.storedLength = int32_t(f.data.size());
    }
}
