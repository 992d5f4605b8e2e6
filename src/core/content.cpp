// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/content.h"

#include "core/compress.h"
#include "core/ztexception.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace zt {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

std::shared_ptr<CZTBlock> CZTBlock::Allocate(size_t size) {
    // Rounded up to whole huge pages, so that the tail can be one as well.
    const size_t mapped = size == 0 ? kHugePage : (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, mapped, MADV_HUGEPAGE);
#endif
    return std::shared_ptr<CZTBlock>(new CZTBlock(static_cast<char*>(p), size, mapped));
}

CZTBlock::~CZTBlock() { ::munmap(data_, mapped_); }

bool CZTBlock::Read(uint64_t offset, size_t length, char* out, std::string* error) const {
    if (offset > size_ || length > size_ - offset) {
        if (error) *error = "range beyond the body";
        return false;
    }
    std::memcpy(out, data_ + offset, length);
    return true;
}

} // namespace zt

size_t CZTContent::size() const {
    return block_ ? zt::StoredBufferSize(length_) : bytes_.size();
}

void CZTContent::Share(std::shared_ptr<const zt::CZTTextSource> block, uint64_t offset, size_t length) {
    bytes_.clear();
    bytes_.shrink_to_fit();
    block_ = std::move(block);
    offset_ = offset;
    length_ = length;
}

bool CZTContent::ReadShared(std::string& out, std::string* error) const {
    out.clear();
    if (!block_) return true;
    if (const char* m = block_->Memory()) {
        out.assign(m + offset_, length_);
        return true;
    }
    out.resize(length_);
    if (block_->Read(offset_, length_, out.data(), error)) return true;
    out.clear();
    return false;
}

void CZTContent::Build() const {
    std::string text, error;
    if (!ReadShared(text, &error)) ThrowDamaged(error);
    bytes_ = zt::StoreBuffer(text);
    block_.reset();
}
