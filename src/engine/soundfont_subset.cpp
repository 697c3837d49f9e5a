/*
 * Reads a soundfont's preset directory (the "pdta" list), checks that its bag, generator and
 * modulator indices run forward and stay in range, and builds a smaller directory holding only the
 * presets of one program and the instruments they play, renumbered. A SoundfontView stores that
 * directory in a shared map under a fresh name. The static callbacks look a name up there and
 * serve reads from three spans: the file before its directory (with the RIFF size patched), the
 * new directory, then the file after its old directory. The expected order is
 * SoundfontIndex::Read, DirectoryOf, constructing a view, then handing the view's name to the
 * library.
 */
#include "engine/soundfont_subset.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Record sizes of the directory's sub-chunks, from the soundfont format.
constexpr size_t kPresetHeader = 38, kBag = 4, kModulator = 10, kGenerator = 4, kInstrument = 22,
                 kSampleHeader = 46;
constexpr int kInstrumentGenerator = 41;  // a preset zone's instrument number
// Past this a directory is not a General MIDI set's; the synthesizer may read it itself.
constexpr uint32_t kMaxDirectory = 64u << 20;
// Return codes of the Read, Seek and Close callbacks.
constexpr int kFailed = -1, kOk = 0;

// Lets FilePtr close the file on every early return.
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileClose>;

// Little-endian 16 bits at `at`; bytes 0x34 0x12 give 0x1234. The caller must keep at + 1 inside
// the string.
uint32_t U16(const std::string& s, size_t at) {
  return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8;
}
uint32_t U32(const char* p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
         uint32_t(uint8_t(p[3])) << 24;
}
// Appends the low byte first, matching U16.
void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xff);
  s += char(v >> 8 & 0xff);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}

// False on a failed seek or a short read.
bool ReadAt(FILE* f, int64_t at, char* out, size_t n) {
  return fseeko(f, at, SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

// Leaves the position at the end; -1 on failure.
int64_t SizeOf(FILE* f) {
  return fseeko(f, 0, SEEK_END) == 0 ? ftello(f) : -1;
}

// The bag index of record `i` of a header chunk (preset or instrument), at the end of each record.
uint32_t BagOf(const std::string& headers, size_t record, size_t i) {
  // The bag index sits at offset 24 of a 38-byte preset record and at offset 20 of a 22-byte
  // instrument record.
  return U16(headers, i * record + (record == kPresetHeader ? 24 : 20));
}

// Whether a header chunk's bags run forward within `bags`, and each bag's generators and modulators
// forward within theirs: the records ending each list included.
bool Consistent(const std::string& headers, size_t record, const std::string& bags, size_t generators,
                size_t modulators) {
  // n counts the closing record too, so at least one real record is required.
  const size_t n = headers.size() / record, nbags = bags.size() / kBag;
  if (n < 2 || nbags < 1) return false;
  for (size_t i = 0; i + 1 < n; ++i)
    if (BagOf(headers, record, i) > BagOf(headers, record, i + 1)) return false;
  // The closing record's bag must exist, so bag b + 1 is readable for every bag a record uses.
  if (BagOf(headers, record, n - 1) >= nbags) return false;
  for (size_t b = 0; b + 1 < nbags; ++b)
    if (U16(bags, b * kBag) > U16(bags, (b + 1) * kBag) ||
        U16(bags, b * kBag + 2) > U16(bags, (b + 1) * kBag + 2))
      return false;
  // Since indices never decrease, every generator or modulator index a bag reaches lies below the
  // last bag's start, which must be below the count; this keeps Pick's substr calls in range.
  return U16(bags, (nbags - 1) * kBag) < generators && U16(bags, (nbags - 1) * kBag + 2) < modulators;
}

// A 4-byte id, the body's length as 32 bits little-endian, then the body.
std::string Chunk(const char* id, const std::string& body) {
  std::string s(id, 4);
  Put32(s, uint32_t(body.size()));
  return s + body;
}

// The chunks of a header list (presets or instruments) for the records picked, with bags, generators
// and modulators renumbered; `generator_map` renumbers one generator's amount (the instrument a preset
// zone plays), when given.
struct Picked {
  std::string headers, bags, generators, modulators;
};
// Each picked record gets its bag index set to the bags already output. For example, if the first
// preset produced 3 bags, the second starts at bag 3. Each bag gets fresh generator and modulator
// starts and copies of its own entries.
Picked Pick(const std::vector<size_t>& records, size_t record, const std::string& headers,
            const std::string& bags, const std::string& generators, const std::string& modulators,
            const std::map<uint32_t, uint32_t>* generator_map, const char* terminal_name) {
  Picked out;
  auto add_bag = [&] {
    Put16(out.bags, uint32_t(out.generators.size() / kGenerator));
    Put16(out.bags, uint32_t(out.modulators.size() / kModulator));
  };
  auto add_header = [&](std::string fixed) {
    const size_t bag_at = record == kPresetHeader ? 24 : 20;
    const uint32_t bag = uint32_t(out.bags.size() / kBag);
    fixed[bag_at] = char(bag & 0xff);
    fixed[bag_at + 1] = char(bag >> 8 & 0xff);
    out.headers += fixed;
  };
  for (size_t i : records) {
    add_header(headers.substr(i * record, record));
    for (uint32_t b = BagOf(headers, record, i); b < BagOf(headers, record, i + 1); ++b) {
      add_bag();
      for (uint32_t g = U16(bags, b * kBag); g < U16(bags, (b + 1) * kBag); ++g) {
        std::string gen = generators.substr(g * kGenerator, kGenerator);
        // Every instrument a picked preset plays was put in the map by DirectoryOf, so `at` finds
        // it.
        if (generator_map && U16(gen, 0) == kInstrumentGenerator) {
          const uint32_t to = generator_map->at(U16(gen, 2));
          gen[2] = char(to & 0xff);
          gen[3] = char(to >> 8 & 0xff);
        }
        out.generators += gen;
      }
      for (uint32_t m = U16(bags, b * kBag + 2); m < U16(bags, (b + 1) * kBag + 2); ++m)
        out.modulators += modulators.substr(m * kModulator, kModulator);
    }
  }
  // Each list ends with a record of its own, whose bag index closes the last one's.
  std::string terminal(record, '\0');
  // The name goes into a zeroed record, so the rest of the closing record is zeros.
  std::memcpy(terminal.data(), terminal_name, std::strlen(terminal_name));
  add_header(terminal);
  // This bag records the final generator and modulator counts and so closes the last real bag. The
  // zeroed entries after it keep its starts below the counts.
  add_bag();
  out.generators += std::string(kGenerator, '\0');
  out.modulators += std::string(kModulator, '\0');
  return out;
}

// directory_end includes the pad byte. Example: a 1000-byte file with its directory at 600–900 and
// a 100-byte new directory shows 600 + 100 + 100 = 800 bytes.
struct View {
  std::string path;
  int64_t directory_offset, directory_end, file_size;
  std::string directory;
  int64_t size() const { return directory_offset + int64_t(directory.size()) + (file_size - directory_end); }
};

// Guards Views(), which maps each view's name to its spliced layout.
std::mutex views_mutex;
std::map<std::string, std::shared_ptr<const View>>& Views() {
  static std::map<std::string, std::shared_ptr<const View>> views;
  return views;
}

struct Handle {
  FilePtr file;
  // size is the length the handle shows; pos is the offset of the next read.
  std::shared_ptr<const View> view;  // none: the file as it is
  int64_t size, pos = 0;
};

// Copies [at, at + n) of what the handle shows: the file up to its directory (the RIFF size made the
// view's), the view's directory, then whatever followed the file's own directory.
bool CopyOut(Handle& h, int64_t at, char* out, int64_t n) {
  if (!h.view) return ReadAt(h.file.get(), at, out, size_t(n));
  const View& v = *h.view;
  const int64_t dir_end = v.directory_offset + int64_t(v.directory.size());
  while (n > 0) {
    int64_t take;
    if (at < v.directory_offset) {
      take = std::min(n, v.directory_offset - at);
      if (!ReadAt(h.file.get(), at, out, size_t(take))) return false;
      // Bytes 4–7 of the file hold the RIFF size. Whichever of them fall in this span are
      // overwritten with the view's size minus 8, little-endian; an 800-byte view writes 792.
      for (int64_t i = std::max<int64_t>(at, 4); i < std::min<int64_t>(at + take, 8); ++i)
        out[i - at] = char(uint64_t(v.size() - 8) >> (8 * (i - 4)) & 0xff);
    } else if (at < dir_end) {
      take = std::min(n, dir_end - at);
      std::memcpy(out, v.directory.data() + (at - v.directory_offset), size_t(take));
    } else {
      take = n;
      // The tail is mapped back to its offset in the file. Read has already kept the request
      // inside the shown size.
      if (!ReadAt(h.file.get(), v.directory_end + (at - dir_end), out, size_t(take))) return false;
    }
    at += take;
    out += take;
    n -= take;
  }
  return true;
}

}  // namespace

std::optional<SoundfontIndex> SoundfontIndex::Read(const std::string& path) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::nullopt;
  SoundfontIndex index;
  index.path_ = path;
  index.file_size_ = SizeOf(f.get());
  char head[12];
  // Needs the 12-byte RIFF header with form type "sfbk".
  if (index.file_size_ < 12 || !ReadAt(f.get(), 0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "sfbk", 4) != 0)
    return std::nullopt;
  // The top-level lists, for the preset directory.
  int64_t at = 12;
  uint32_t size = 0;
  // Walks the top-level chunks, skipping a pad byte after odd sizes. It fails if the file ends
  // before a LIST of type "pdta".
  for (;;) {
    if (at + 12 > index.file_size_ || !ReadAt(f.get(), at, head, 12)) return std::nullopt;
    size = U32(head + 4);
    if (at + 8 + int64_t(size) > index.file_size_) return std::nullopt;
    if (std::memcmp(head, "LIST", 4) == 0 && std::memcmp(head + 8, "pdta", 4) == 0) break;
    at += 8 + int64_t(size) + (size & 1);
  }
  // The size must at least cover the "pdta" tag.
  if (size < 4 || size > kMaxDirectory) return std::nullopt;
  index.directory_offset_ = at;
  index.directory_end_ = at + 8 + int64_t(size) + (size & 1);
  // If the directory is the last chunk, has an odd size and lacks its pad byte, its end is cut to
  // the file's end.
  if (index.directory_end_ > index.file_size_) index.directory_end_ = at + 8 + int64_t(size);
  std::string body(size - 4, '\0');
  if (!ReadAt(f.get(), at + 12, body.data(), body.size())) return std::nullopt;
  const std::pair<const char*, std::pair<std::string*, size_t>> wanted[] = {
      {"phdr", {&index.phdr_, kPresetHeader}}, {"pbag", {&index.pbag_, kBag}},
      {"pmod", {&index.pmod_, kModulator}},    {"pgen", {&index.pgen_, kGenerator}},
      {"inst", {&index.inst_, kInstrument}},   {"ibag", {&index.ibag_, kBag}},
      {"imod", {&index.imod_, kModulator}},    {"igen", {&index.igen_, kGenerator}},
      {"shdr", {&index.shdr_, kSampleHeader}}};
  std::vector<bool> seen(std::size(wanted), false);
  // Sub-chunks with other ids are skipped.
  for (size_t p = 0; p + 8 <= body.size();) {
    const uint32_t n = U32(body.data() + p + 4);
    if (p + 8 + n > body.size()) return std::nullopt;
    for (size_t w = 0; w < std::size(wanted); ++w) {
      if (std::memcmp(body.data() + p, wanted[w].first, 4) != 0) continue;
      // Rejects a repeated sub-chunk or one whose size is not whole records.
      if (seen[w] || n % wanted[w].second.second != 0) return std::nullopt;
      *wanted[w].second.first = body.substr(p + 8, n);
      seen[w] = true;
    }
    p += 8 + n + (n & 1);
  }
  // All nine sub-chunks must be present.
  for (bool s : seen)
    if (!s) return std::nullopt;
  const size_t generators = index.pgen_.size() / kGenerator, instruments = index.inst_.size() / kInstrument;
  if (!Consistent(index.phdr_, kPresetHeader, index.pbag_, generators, index.pmod_.size() / kModulator) ||
      !Consistent(index.inst_, kInstrument, index.ibag_, index.igen_.size() / kGenerator,
                  index.imod_.size() / kModulator))
    return std::nullopt;
  // Each instrument a preset zone names must be a real instrument, not the closing record, so Pick
  // can read that instrument's next record.
  for (size_t g = 0; g < generators; ++g)
    if (U16(index.pgen_, g * kGenerator) == kInstrumentGenerator &&
        U16(index.pgen_, g * kGenerator + 2) + 1 >= instruments)
      return std::nullopt;
  return index;
}

std::string SoundfontIndex::DirectoryOf(int program) const {
  std::vector<size_t> presets;
  // The preset number is at offset 20 of each record; the closing record is left out.
  for (size_t i = 0; i + 1 < phdr_.size() / kPresetHeader; ++i)
    if (int(U16(phdr_, i * kPresetHeader + 20)) == program) presets.push_back(i);
  // The instruments those presets play, numbered in the order they are first played.
  std::map<uint32_t, uint32_t> renumbered;
  std::vector<size_t> instruments;
  for (size_t i : presets)
    for (uint32_t b = BagOf(phdr_, kPresetHeader, i); b < BagOf(phdr_, kPresetHeader, i + 1); ++b)
      for (uint32_t g = U16(pbag_, b * kBag); g < U16(pbag_, (b + 1) * kBag); ++g)
        if (U16(pgen_, g * kGenerator) == kInstrumentGenerator &&
            renumbered.emplace(U16(pgen_, g * kGenerator + 2), uint32_t(instruments.size())).second)
          instruments.push_back(U16(pgen_, g * kGenerator + 2));
  const Picked p = Pick(presets, kPresetHeader, phdr_, pbag_, pgen_, pmod_, &renumbered, "EOP");
  const Picked in = Pick(instruments, kInstrument, inst_, ibag_, igen_, imod_, nullptr, "EOI");
  const std::string body = "pdta" + Chunk("phdr", p.headers) + Chunk("pbag", p.bags) +
                           Chunk("pmod", p.modulators) + Chunk("pgen", p.generators) +
                           Chunk("inst", in.headers) + Chunk("ibag", in.bags) + Chunk("imod", in.modulators) +
                           Chunk("igen", in.generators) + Chunk("shdr", shdr_);
  return Chunk("LIST", body);
}

// count is incremented under the lock, so each view's name is unique within the process.
SoundfontView::SoundfontView(const SoundfontIndex& index, std::string directory) {
  static int count = 0;
  auto view = std::make_shared<View>(View{index.path(), index.directory_offset(), index.directory_end(),
                                          index.file_size(), std::move(directory)});
  std::lock_guard lock(views_mutex);
  name_ = index.path() + "#view" + std::to_string(++count);
  Views().emplace(name_, std::move(view));
}

// Handles already open keep their own shared_ptr to the view, so their reads continue after this.
SoundfontView::~SoundfontView() {
  std::lock_guard lock(views_mutex);
  Views().erase(name_);
}

void* SoundfontView::Open(const char* name) {
  std::shared_ptr<const View> view;
  {
    std::lock_guard lock(views_mutex);
    if (auto it = Views().find(name); it != Views().end()) view = it->second;
  }
  // A name with no view opens the file it names, unchanged.
  FilePtr f(std::fopen(view ? view->path.c_str() : name, "rb"));
  if (!f) return nullptr;
  const int64_t size = view ? view->size() : SizeOf(f.get());
  if (size < 0) return nullptr;
  // Handed to the library, which gives it back to Close.
  return std::make_unique<Handle>(Handle{std::move(f), std::move(view), size}).release();
}

int SoundfontView::Read(void* buffer, long long count, void* handle) {
  auto* h = static_cast<Handle*>(handle);
  // A read is all or nothing: a request reaching past the end fails and moves nothing.
  if (count < 0 || h->pos + count > h->size) return kFailed;
  if (!CopyOut(*h, h->pos, static_cast<char*>(buffer), count)) return kFailed;
  h->pos += count;
  return kOk;
}

int SoundfontView::Seek(void* handle, long long offset, int origin) {
  auto* h = static_cast<Handle*>(handle);
  // Any origin other than SEEK_SET or SEEK_CUR counts from the end. Positions from 0 to size
  // inclusive are allowed.
  const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? h->pos : h->size;
  const int64_t to = base + offset;
  if (to < 0 || to > h->size) return kFailed;
  h->pos = to;
  return kOk;
}

long long SoundfontView::Tell(void* handle) {
  return static_cast<Handle*>(handle)->pos;
}

int SoundfontView::Close(void* handle) {
  // Takes back ownership of what Open released, so the handle is destroyed and its file closed.
  std::unique_ptr<Handle> h(static_cast<Handle*>(handle));
  return kOk;
}
