/*
 * Reads and writes mirror project files, and opens, saves and loads them for a project window. A
 * file holds a signature, the settings and MIME filter, the view-filter section, the root-URL
 * rows, then the URL list, and saving and loading keep that order. TProjectSession gathers the
 * published values and writes them through a buffered stream that replaces the file only when
 * committed, holding ListLock while the list is written. Loading clears the project first, reads
 * into separate values and a separate list, and publishes and swaps them in only when the file had
 * content. A failed load leaves the project cleared and unnamed and passes the exception on.
 */
#include "model/projectfile.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "model/leregistry.h"
#include "model/vkconfig.h"
#include "model/vkfile.h"
#include "platform/atomicfile.h"
#include "platform/progfolder.h"

namespace qv {

namespace {

// Zero bytes written after the filter section and after each root row; reading skips the same
// counts, so changing either breaks every existing file.
constexpr int kFilterSectionPadding = 200;
constexpr int kRootRowPadding = 100;
// A root row is at least its string count, its block count and its padding.
constexpr std::int64_t kMinRootRowBytes = 4 + 4 + kRootRowPadding;

// Raised when a stored count claims more rows than the rest of the stream could hold.
[[noreturn]] void RaiseRead() { throw EInOutError(kErrorReadingFile); }

// Always little-endian, whatever the host order: 0x01020304 is stored as 04 03 02 01.
void WriteInt32Block(TStream& st, std::uint32_t value) {
  const unsigned char b[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  WriteStreamBlock(st, b, 4);
}

// b[3] is widened before its shift so the top byte never lands in a signed int's sign bit; bytes
// 04 03 02 01 give back 0x01020304.
std::uint32_t ReadInt32Block(TStream& st) {
  unsigned char b[4] = {};
  ReadStreamBlock(st, b, 4);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Filter rows use the stream's own int32 for the count and each attribute, unlike root rows, which
// use the four-byte blocks.
void WriteRows(TStream& st, const std::vector<TAtrRow>& rows) {
  WriteStreamInt32(st, static_cast<std::int32_t>(rows.size()));
  for (const auto& r : rows) {
    WriteStreamString(st, r.Text);
    WriteStreamInt32(st, static_cast<std::int32_t>(r.Attr));
  }
}

std::vector<TAtrRow> ReadRows(TStream& st) {
  const std::int32_t n = ReadStreamInt32(st);
  // Each row takes at least eight bytes: a count the stream cannot hold
  // fails before anything is reserved for it.
  if (n < 0 || static_cast<std::int64_t>(n) * 8 > st.Remaining()) RaiseRead();
  std::vector<TAtrRow> rows;
  rows.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    TAtrRow r;
    r.Text = ReadStreamString(st);
    r.Attr = static_cast<std::uint32_t>(ReadStreamInt32(st));
    rows.push_back(std::move(r));
  }
  return rows;
}

// stat-based: a name that does not exist is neither a folder nor a plain file.
bool IsFolder(const std::string& name) {
  struct stat st;
  return ::stat(NativePath(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsPlainFile(const std::string& name) {
  struct stat st;
  return ::stat(NativePath(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The native path up to its last slash: "/a/b.mpj" gives "/a", "/b.mpj" gives "/" and a name
// without a slash gives "".
std::string FolderOf(const std::string& name) {
  const std::string native = NativePath(name);
  const std::size_t slash = native.rfind('/');
  if (slash == std::string::npos) return "";
  return native.substr(0, slash == 0 ? 1 : slash);
}

// The part after the last slash: "/a/b.mpj" gives "b.mpj".
std::string NameWithoutFolder(const std::string& name) {
  const std::string native = NativePath(name);
  const std::size_t slash = native.rfind('/');
  return slash == std::string::npos ? native : native.substr(slash + 1);
}

// The permission bits a new file gets from this process's umask.
mode_t NewFileMode() { return 0666 & ~ProcessUmask(); }

// A write-only stream into a file that replaces its name only once the last
// byte is stored (TAtomicFile), buffered so the many small records of a
// large list cost few system calls.
class TAtomicWriteStream : public TStream {
 public:
  explicit TAtomicWriteStream(const std::string& fileName) {
    const std::string native = NativePath(fileName);
    struct stat st;
    // A project rewritten in place keeps the permissions it had.
    const mode_t mode = ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                            ? (st.st_mode & 07777)
                            : NewFileMode();
    // The message carries the system's reason from errno.
    if (!File.Open(native, mode))
      throw EFOpenError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    Buffer.reserve(kBufferSize);
  }

  std::size_t Read(void*, std::size_t) override { return 0; }
  // After any failed write every later one returns 0. A write that would overflow the buffer
  // flushes it first; one of 256 KiB or more then goes straight to the file. With 200 KiB
  // buffered, a 100 KiB write flushes the 200 KiB and buffers the 100 KiB. Written counts accepted
  // bytes, not bytes on disk.
  std::size_t Write(const void* buffer, std::size_t count) override {
    if (Failed) return 0;
    if (Buffer.size() + count > kBufferSize && !FlushBuffer()) return 0;
    if (count >= kBufferSize) {
      if (!File.Write({static_cast<const char*>(buffer), count})) {
        Failed = true;
        return 0;
      }
    } else {
      Buffer.append(static_cast<const char*>(buffer), count);
    }
    Written += static_cast<std::int64_t>(count);
    return count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    // Only asked where it stands; a writer of records never moves.
    return offset == 0 && origin != TSeekOrigin::soBeginning ? Written : -1;
  }
  std::int64_t Size() override { return Written; }

  // Stores the buffer, flushes the file to disk and renames it over the
  // name; "Error writing file" when any of it failed.
  void Commit() {
    // A write that failed earlier leaves Failed set, so FlushBuffer reports false here and the
    // commit raises instead of renaming a partial file.
    if (!FlushBuffer() || !File.Commit()) throw EInOutError(kErrorWritingFile);
  }

 private:
  static constexpr std::size_t kBufferSize = 256 * 1024;

  // The buffer is emptied even when its write failed; the result is false once any write has
  // failed.
  bool FlushBuffer() {
    if (!Failed && !Buffer.empty() && !File.Write(Buffer)) Failed = true;
    Buffer.clear();
    return !Failed;
  }

  TAtomicFile File;
  std::string Buffer;
  std::int64_t Written = 0;
  bool Failed = false;
};

// Holds the busy cursor for one scope.
class TBusy {
 public:
  // The cursor is cleared by the destructor, so an exception leaving the scope does not leave it
  // busy.
  explicit TBusy(TProjectView& view) : View(view) { View.SetBusy(true); }
  ~TBusy() { View.SetBusy(false); }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  TProjectView& View;
};

}  // namespace

// --- format -----------------------------------------------------------------

void SaveProjectFilters(TStream& st, const TViewFilter& f) {
  // Seven combo choices as text, two flags as one byte each, the two size texts, the rows and the
  // padding; LoadProjectFilters reads them back in exactly this order.
  for (TComboChoice c : {f.DLFilesCombo, f.ChkFilesCombo, f.NewFilesCombo, f.FailedFilesCombo,
                         f.DelFilesCombo, f.WebPgFilesCombo, f.ImageLinksCombo})
    WriteStreamString(st, ComboChoiceText(c));
  WriteStreamByte(st, f.LimitAdditionsChk ? 1 : 0);
  WriteStreamByte(st, f.AutoUpChk ? 1 : 0);
  WriteStreamString(st, f.MinSizeEd);
  WriteStreamString(st, f.MaxSizeEd);
  WriteRows(st, f.FilGrid);
  WriteStreamZeros(st, kFilterSectionPadding);
}

void LoadProjectFilters(TStream& st, TViewFilter& out) {
  // Read into a copy: a read that throws leaves out with its old values.
  TViewFilter f = out;
  for (TComboChoice* c : {&f.DLFilesCombo, &f.ChkFilesCombo, &f.NewFilesCombo, &f.FailedFilesCombo,
                          &f.DelFilesCombo, &f.WebPgFilesCombo, &f.ImageLinksCombo})
    *c = ComboChoiceFromText(ReadStreamString(st));
  f.LimitAdditionsChk = ReadStreamByte(st) != 0;
  f.AutoUpChk = ReadStreamByte(st) != 0;
  f.MinSizeEd = ReadStreamString(st);
  f.MaxSizeEd = ReadStreamString(st);
  f.FilGrid = ReadRows(st);
  SkipStreamBytes(st, kFilterSectionPadding);
  out = std::move(f);
}

void SaveRootURLs(TStream& st, const std::vector<TAtrRow>& rows) {
  // Root rows use four-byte blocks for the count and for each attribute, and each row is followed
  // by 100 zero bytes.
  WriteInt32Block(st, static_cast<std::uint32_t>(rows.size()));
  for (const auto& r : rows) {
    WriteStreamString(st, r.Text);
    WriteInt32Block(st, r.Attr);
    WriteStreamZeros(st, kRootRowPadding);
  }
}

std::vector<TAtrRow> LoadRootURLs(TStream& st) {
  const auto n = static_cast<std::int32_t>(ReadInt32Block(st));
  // Each row needs at least 108 bytes, so a count of 10 needs 1080 left in the stream; a count
  // with its top bit set reads as negative and fails too.
  if (n < 0 || static_cast<std::int64_t>(n) * kMinRootRowBytes > st.Remaining()) RaiseRead();
  std::vector<TAtrRow> rows;
  rows.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    TAtrRow r;
    r.Text = ReadStreamString(st);
    r.Attr = ReadInt32Block(st);
    SkipStreamBytes(st, kRootRowPadding);
    rows.push_back(std::move(r));
  }
  return rows;
}

void WriteMirrorProject(TStream& st, const TProjectValues& v, const TVkURLList& list,
                        const TStatusTextProc& status) {
  // A short signature write raises before anything else is written.
  if (st.Write(kProjectSignature, kProjectSignatureSize) != kProjectSignatureSize)
    throw EInOutError(kErrorWritingFile);
  SaveProjectSettings(st, v.Settings, v.MimeFilter);
  SaveProjectFilters(st, v.ViewFilter);
  SaveRootURLs(st, v.RootURLs);
  list.SaveToStream(st, status);
}

void ReadMirrorProject(TStream& st, TProjectValues& out, TVkURLList& list,
                       const TStatusTextProc& status) {
  // The list is cleared first; an empty stream then returns with out untouched and no error.
  list.ClearItems();
  if (st.Remaining() == 0) return;
  char head[kProjectSignatureSize] = {};
  if (st.Read(head, sizeof head) != sizeof head ||
      std::memcmp(head, kProjectSignature, sizeof head) != 0)
    throw EInOutError(kFileFormatError);
  // Values go into a copy and reach out only after the list has loaded, so a read that throws
  // leaves out as it was.
  TProjectValues v = out;
  LoadProjectSettings(st, v.Settings, v.MimeFilter);
  LoadProjectFilters(st, v.ViewFilter);
  v.RootURLs = LoadRootURLs(st);
  list.LoadFromStream(st, status);
  out = std::move(v);
}

bool IsMirrorProjectFile(const std::string& fileName) {
  if (!IsPlainFile(fileName)) return false;
  std::ifstream f(NativePath(fileName), std::ios::binary);
  char head[kProjectSignatureSize] = {};
  // A file shorter than the signature is not a project.
  if (!f.read(head, sizeof head)) return false;
  return std::memcmp(head, kProjectSignature, sizeof head) == 0;
}

std::string MirrorProjectsFolder() { return ProgramFolder() + "/MirrorProjects"; }
std::string NoNameProjectFile() { return MirrorProjectsFolder() + "/NoName.mpj"; }
std::string DefaultProjectFile() { return MirrorProjectsFolder() + "/Default.mpj"; }

std::string ProjectCaption(const std::string& fileName) {
  // An unnamed project shows "NULL".
  return "Mirror Project:  " +
         (fileName.empty() ? std::string("NULL") : NameWithoutFolder(fileName));
}

// --- session ----------------------------------------------------------------

TProjectSession::TProjectSession(TProjectView& view, TPrompter& prompter, TVkURLList& list,
                                 TCriticalSection& listLock, TProjectPublishers publishers)
    : View(view), Prompter(prompter), List(list), ListLock(listLock), Published(publishers) {}

// A snapshot of the three published values plus the session's own root rows.
TProjectValues TProjectSession::Values() const {
  TProjectValues v;
  v.Settings = *Published.Settings->Get();
  v.MimeFilter = *Published.MimeFilter->Get();
  v.ViewFilter = *Published.ViewFilter->Get();
  v.RootURLs = RootRows;
  return v;
}

void TProjectSession::SetLocalWebDir(const std::string& dir) {
  WebDir = dir;
  // Kept by the session and set for the module alike.
  qv::SetLocalWebDir(dir);
}

// Sets the name, caption and registry entry together and clears the modified flag; the status text
// is optional.
void TProjectSession::Named(const std::string& name, const char* statusText) {
  FileName = name;
  View.SetCaption(ProjectCaption(name));
  RegWriteString(RegCurrentURLFile, name);
  SetModified(false);
  if (statusText) View.SetStatusText(statusText);
}

void TProjectSession::SaveMirrorProject(const std::string& fileName) {
  std::string name = fileName;
  if (!IsValidPath(name) || IsFolder(name)) {
    const std::string fallback = NoNameProjectFile();
    Prompter.ShowMessage("The current \"Mirror project\" file has an invalid name:-\n" + name +
                         "\nIt will be saved to the file:-\n" + fallback +
                         "\nThis should be renamed as soon as posible if you want to preserve "
                         "its contents");
    name = fallback;
    // A fallback that is no better (no program folder, a folder of that
    // name) would be offered again for ever.
    if (!IsValidPath(name) || IsFolder(name)) throw EInOutError(kErrorWritingFile);
  }
  // The stream below opens the file, so its folder must exist first.
  ForceDirs(FolderOf(name));
  {
    TBusy busy(View);
    const TProjectValues values = Values();
    // Until Commit the name keeps its old contents; an exception leaving this scope leaves the old
    // project in place.
    TAtomicWriteStream out(name);
    if (out.Write(kProjectSignature, kProjectSignatureSize) != kProjectSignatureSize)
      throw EInOutError(kErrorWritingFile);
    SaveProjectSettings(out, values.Settings, values.MimeFilter);
    SaveProjectFilters(out, values.ViewFilter);
    SaveRootURLs(out, values.RootURLs);
    {
      // Workers may still be adding; the pass lets no messages run, so it
      // holds the lock throughout.
      std::lock_guard<TCriticalSection> lock(ListLock);
      List.SaveToStream(out, [this](const std::string& t) { View.SetStatusText(t); });
    }
    // Committed after the list lock is released; the whole file is already buffered or written by
    // then.
    out.Commit();
  }
  // A save cut short by a crash leaves its partial copy, as large as the
  // project, hidden beside it; only this save can be writing one now.
  RemoveLeftoverTemporaries(NativePath(name));
  Named(name, kMirrorProjectSaved);
}

void TProjectSession::ClearMirrorProject() {
  RootRows.clear();
  View.ClearRootURLs();
  {
    std::lock_guard<TCriticalSection> lock(ListLock);
    List.ClearItems();
  }
  View.RefreshURLList();
}

void TProjectSession::LoadMirrorProject(const std::string& fileName) {
  std::string name = fileName;
  // Cleared before anything is read, so a failed load never shows a mix of the old and new
  // projects.
  ClearMirrorProject();
  try {
    std::string source = name;
    // A name that is not a file starts from Default.mpj: "new.mpj" that does not exist reads the
    // template and is then named "new.mpj". A name that is invalid or a folder becomes NoName.mpj.
    if (!IsPlainFile(name)) {
      source = DefaultProjectFile();
      if (!IsValidPath(name) || IsFolder(name)) {
        Prompter.ShowMessage("Invalid file name:-\n\n" + name);
        name = NoNameProjectFile();
      }
      ForceDirs(FolderOf(name));
    }
    TBusy busy(View);
    TProjectValues values = Values();
    values.RootURLs.clear();
    TVkURLList loaded;
    bool read = false;
    if (IsPlainFile(source)) {
      TFileStream in(source, TFileStream::TMode::fmOpenRead);
      ReadMirrorProject(in, values, loaded,
                        [this](const std::string& t) { View.ShowLoadProgress(t); });
      // Only a source with bytes counts as read; a missing or empty template leaves the cleared
      // project, which is still named below.
      read = in.Size() > 0;
    }
    if (read) {
      // Published first: the windows show what they are given and publish
      // it again as their controls hold it.
      Published.Settings->Publish(values.Settings);
      Published.MimeFilter->Publish(values.MimeFilter);
      Published.ViewFilter->Publish(values.ViewFilter);
      RootRows = values.RootURLs;
      View.ShowProject(values);
      SetLocalWebDir(values.Settings.LocWebEd);
      std::lock_guard<TCriticalSection> lock(ListLock);
      // Swapped last under ListLock, so the list changes only once everything before it has
      // succeeded.
      List.Swap(loaded);
    }
  } catch (...) {
    // A failed load leaves an empty, unnamed project with the registry entry cleared, then
    // rethrows.
    ClearMirrorProject();
    FileName.clear();
    View.SetCaption(ProjectCaption(""));
    RegWriteString(RegCurrentURLFile, "");
    throw;
  }
  Named(name, kMirrorProjectLoaded);
}

bool TProjectSession::OpenMirrorProject() {
  // A name that does not exist starts a new project from the template.
  std::string chosen =
      Prompter.ChooseOpenOrNewFile("Open", FolderOf(FileName), kProjectFileFilter, "mpj");
  if (chosen.empty()) return false;
  // The dialog's default extension: a typed name without one gets ".mpj".
  const std::string own = NameWithoutFolder(chosen);
  // A typed "proj" becomes "proj.mpj" unless a plain file named "proj" exists.
  if (own.find('.') == std::string::npos && !IsPlainFile(chosen)) chosen += ".mpj";
  // A failed save raises here: loading would clear the unsaved work.
  if (Modified()) SaveMirrorProject(FileName);
  LoadMirrorProject(chosen);
  return true;
}

bool TProjectSession::ValidateLocalWebDir() {
  // Success when the folder exists or could be made; otherwise the user is asked for another,
  // starting from the published LocWebEd.
  if (ForceDirs(WebDir)) return true;
  Prompter.ShowMessage(kInvalidLocalWebDir);
  const std::string folder = Prompter.ChooseFolder("", Published.Settings->Get()->LocWebEd);
  // A cancelled choice leaves everything as it was.
  if (folder.empty()) return false;
  SetLocalWebDir(folder);
  TSettings settings = *Published.Settings->Get();
  settings.LocWebEd = folder;
  // The chosen folder is published with the settings and shown, so the settings window and the
  // session agree.
  Published.Settings->Publish(std::move(settings));
  View.SetLocalWebDirText(folder);
  return true;
}

}  // namespace qv
