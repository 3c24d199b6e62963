// Python's FileSystem.read_file of 2,000 small files (1-4 KB) from an MPQ
// archive, against the same reads through StormLib directly, each into new
// memory (a bytes object created at its final size, as read_file returns a
// new one), in one embedded interpreter: once with the files stored as they
// are, once compressed with zlib (where StormLib's own work hides more of
// the difference). Every bytes object of every round is checked against the
// file it names.
// Usage: fs_read_bench [directory holding ostrel.abi3.so] ["stored" or "zlib" to run one case]
#include <Python.h>
#include <StormLib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"

using namespace ostrel::bench;
namespace fsys = std::filesystem;

namespace {

constexpr int files = 2000;

struct Archive {
  fsys::path root;                         // the client directory
  std::string mpq;                         // its one archive
  std::vector<std::string> names;          // as stored, in the key form
  std::vector<std::vector<char>> contents;
};

std::vector<char> content_of(int i) {
  // Text-like bytes that zlib compresses by about half.
  const std::size_t n = 1024 + static_cast<std::size_t>(i * 7919 % 3073);
  std::vector<char> c(n);
  unsigned s = static_cast<unsigned>(i) * 2654435761u + 1;
  for (std::size_t k = 0; k < n; ++k) {
    s = s * 1103515245u + 12345u;
    c[k] = (s >> 28) < 6 ? static_cast<char>('a' + (s >> 16) % 26) : "local function frame() end\n"[k % 27];
  }
  return c;
}

Archive make_archive(const std::string& tag, bool compressed) {
  Archive a;
  a.root = fsys::temp_directory_path() / ("ostrel_fs_read_bench_" + std::to_string(getpid()) + "_" + tag);
  fsys::create_directories(a.root / "Data" / "enUS");
  const fsys::path mpq = a.root / "Data" / "common.MPQ";
  a.mpq = mpq.string();
  HANDLE h = nullptr;
  if (!SFileCreateArchive(mpq.c_str(), MPQ_CREATE_LISTFILE | MPQ_CREATE_ARCHIVE_V2, 4 * files, &h))
    fail_bench("SFileCreateArchive failed");
  for (int i = 0; i < files; ++i) {
    a.names.push_back("interface\\addons\\bench\\file" + std::to_string(i) + ".lua");
    a.contents.push_back(content_of(i));
    HANDLE f = nullptr;
    const auto& c = a.contents.back();
    const DWORD flags = (compressed ? MPQ_FILE_COMPRESS : 0) | MPQ_FILE_REPLACEEXISTING;
    if (!SFileCreateFile(h, a.names.back().c_str(), 0, static_cast<DWORD>(c.size()), 0, flags, &f) ||
        !SFileWriteFile(f, c.data(), static_cast<DWORD>(c.size()), compressed ? MPQ_COMPRESSION_ZLIB : 0) ||
        !SFileFinishFile(f))
      fail_bench("writing the archive failed");
  }
  SFileCloseArchive(h);
  return a;
}

PyObject* run(const std::string& code, PyObject* globals) {
  PyObject* r = PyRun_String(code.c_str(), Py_file_input, globals, globals);
  if (!r) {
    PyErr_Print();
    fail_bench("Python setup failed");
  }
  return r;
}

void measure(const char* name, const Archive& a, PyObject* globals) {
  PyDict_SetItemString(globals, "client", PyUnicode_FromString(a.root.c_str()));
  Py_DECREF(run("fs = FileSystem.open(FileSystemSettings(client, ostrel.versions.wotlk))\n"
                "read = fs.read_file\n",
                globals));
  PyObject* read = PyDict_GetItemString(globals, "read");
  std::vector<PyObject*> names;
  for (const auto& n : a.names) names.push_back(PyUnicode_FromString(n.c_str()));

  HANDLE direct = nullptr;
  if (!SFileOpenArchive(a.mpq.c_str(), 0, STREAM_FLAG_READ_ONLY | MPQ_OPEN_NO_LISTFILE | MPQ_OPEN_NO_ATTRIBUTES, &direct))
    fail_bench("SFileOpenArchive failed");

  auto through_python = [&] {
    std::vector<PyObject*> out;
    out.reserve(files);
    for (PyObject* n : names) out.push_back(PyObject_CallOneArg(read, n));
    return out;
  };
  auto through_stormlib = [&] {
    std::vector<PyObject*> out;
    out.reserve(files);
    for (const auto& n : a.names) {
      HANDLE f = nullptr;
      PyObject* b = nullptr;
      if (SFileOpenFileEx(direct, n.c_str(), SFILE_OPEN_FROM_MPQ, &f)) {
        DWORD high = 0;
        const DWORD size = SFileGetFileSize(f, &high);
        b = PyBytes_FromStringAndSize(nullptr, size);
        DWORD got = 0;
        if (b && !SFileReadFile(f, PyBytes_AsString(b), size, &got, nullptr)) Py_CLEAR(b);
        SFileCloseFile(f);
      }
      out.push_back(b);
    }
    return out;
  };
  // Checks every object against its file, then releases them all.
  auto right = [&](std::vector<PyObject*>& out) {
    bool ok = out.size() == a.contents.size();
    for (std::size_t i = 0; i < out.size(); ++i) {
      PyObject* b = out[i];
      ok = ok && b && PyBytes_Check(b) && static_cast<std::size_t>(PyBytes_Size(b)) == a.contents[i].size() &&
           std::memcmp(PyBytes_AsString(b), a.contents[i].data(), a.contents[i].size()) == 0;
      Py_XDECREF(b);
    }
    out.clear();
    if (!ok && PyErr_Occurred()) PyErr_Print();
    return ok;
  };

  std::size_t total = 0;
  for (const auto& c : a.contents) total += c.size();
  const Medians m = compare(50, through_python, through_stormlib, right);
  std::printf("%s: %d files, %.2f MB; FileSystem.read_file %.2f us per file, StormLib directly %.2f us per file "
              "(medians of %d rounds)\n",
              name, files, static_cast<double>(total) / 1e6, m.measured / files * 1e6, m.baseline / files * 1e6,
              m.rounds);
  // Here the figure is a time factor (at most 1.05): read_file's time over StormLib's.
  std::printf("%s: ratio %.3f (time over StormLib's)\n", name, m.measured / m.baseline);
  std::fflush(stdout);

  SFileCloseArchive(direct);
  for (PyObject* n : names) Py_DECREF(n);
  Py_DECREF(run("fs.close()\n", globals));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string module_dir = argc > 1 ? argv[1] : OSTREL_MODULE_DIR;
  const Archive stored = make_archive("stored", false);
  const Archive zlib = make_archive("zlib", true);

  Py_Initialize();
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyDict_SetItemString(globals, "module_dir", PyUnicode_FromString(module_dir.c_str()));
  Py_DECREF(run("import sys\n"
                "sys.path.insert(0, module_dir)\n"
                "import ostrel\n"
                "from ostrel.fs import FileSystem, FileSystemSettings\n",
                globals));
  const std::string only = argc > 2 ? argv[2] : "";
  if (only.empty() || only == "stored") measure("MPQ reads, stored", stored, globals);
  if (only.empty() || only == "zlib") measure("MPQ reads, zlib", zlib, globals);
  Py_DECREF(globals);
  Py_Finalize();
  fsys::remove_all(stored.root);
  fsys::remove_all(zlib.root);
  return 0;
}
