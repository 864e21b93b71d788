// Under Wine, the Windows test programs check what they write with the
// Linux tools people use (tshark, capinfos, mergecap, jq) and watch a real
// engine (direwolf): a copy of this program named after the tool
// (tshark.exe), found on the PATH as any Windows program is, runs
// /usr/bin/<tool> with the same arguments, hands on what it writes as it
// writes it, and ends with its exit status.
//
// Wine starts a Unix program given by its Unix path, but keeps no handle
// to it (it cannot be waited for) and, from a program without a console of
// its own, gives it no standard handles. So the tool runs under a shell
// that sends its output to files, which this program passes on, and
// writes its exit status to a third file when it ends. Its input is
// /dev/null: none of these tools is given any. An argument that is a
// Windows path (C:\..., a drive letter, a colon, a slash) becomes the Unix
// path Wine keeps for it, so the tool opens the same file. The shell and
// the tool end with this program (setpriv --pdeathsig): a test that kills
// the tool leaves no engine running behind it.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

bool isWindowsPath(const wchar_t *arg)
{
    return ((arg[0] >= L'A' && arg[0] <= L'Z') || (arg[0] >= L'a' && arg[0] <= L'z')) && arg[1] == L':'
            && (arg[2] == L'\\' || arg[2] == L'/');
}

// The argument as Windows' command-line parsing reads it back.
void appendQuoted(std::wstring &line, const std::wstring &arg)
{
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

std::wstring unixPath(std::wstring windowsPath)
{
    for (wchar_t &c : windowsPath) {
        if (c == L'/')
            c = L'\\';
    }
    using Convert = char *(CDECL *)(const WCHAR *);
    // Through void (*)(): a FARPROC takes no arguments.
    const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char *name = convert ? convert(windowsPath.c_str()) : nullptr;
    if (!name)
        return windowsPath;
    const int size = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    std::wstring wide(size_t(size > 0 ? size - 1 : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), size);
    HeapFree(GetProcessHeap(), 0, name);
    return wide;
}

// Passes on what the tool writes to one of its files.
class Relay
{
public:
    Relay(std::wstring path, HANDLE to)
        : m_path(std::move(path))
        , m_to(to)
    {
    }

    // Passes on what is new; tells whether there was any.
    bool pass()
    {
        if (m_file == INVALID_HANDLE_VALUE) {
            m_file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (m_file == INVALID_HANDLE_VALUE)
                return false;
        }
        char buffer[65536];
        DWORD got = 0;
        bool any = false;
        while (ReadFile(m_file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            DWORD written = 0;
            WriteFile(m_to, buffer, got, &written, nullptr);
            any = true;
        }
        return any;
    }

    void close()
    {
        if (m_file != INVALID_HANDLE_VALUE)
            CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }

private:
    std::wstring m_path;
    HANDLE m_to;
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

} // namespace

int wmain(int argc, wchar_t **argv)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring tool = self;
    tool = tool.substr(tool.find_last_of(L"\\/") + 1);
    if (tool.size() > 4 && _wcsicmp(tool.c_str() + tool.size() - 4, L".exe") == 0)
        tool.resize(tool.size() - 4);

    // The files: names of our own in the temporary folder.
    wchar_t folder[MAX_PATH] = {};
    wchar_t name[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"kut", 0, name);
    const std::wstring status = name;
    const std::wstring out = status + L".out";
    const std::wstring err = status + L".err";

    std::wstring line;
    appendQuoted(line, L"Z:\\usr\\bin\\setpriv");
    line += L" --pdeathsig TERM -- /bin/sh -c ";
    appendQuoted(line, L"s=$1; shift; setpriv --pdeathsig TERM -- \"$@\" </dev/null >\"$s.out\" 2>\"$s.err\"; "
                       L"echo $? >\"$s.part\" && mv \"$s.part\" \"$s\"");
    line += L" sh ";
    appendQuoted(line, unixPath(status));
    line += L' ';
    appendQuoted(line, L"/usr/bin/" + tool);
    for (int i = 1; i < argc; ++i) {
        line += L' ';
        appendQuoted(line, isWindowsPath(argv[i]) ? unixPath(argv[i]) : std::wstring(argv[i]));
    }

    DeleteFileW(status.c_str()); // made by GetTempFileNameW; its coming back says the tool ended
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fwprintf(stderr, L"%ls: cannot start /usr/bin/%ls (error %lu)\n", tool.c_str(), tool.c_str(),
                      GetLastError());
        return 127;
    }
    Relay output(out, GetStdHandle(STD_OUTPUT_HANDLE));
    Relay errors(err, GetStdHandle(STD_ERROR_HANDLE));
    for (;;) {
        // Looked at before the last pass: what was written before the end is
        // passed on whole.
        const bool ended = GetFileAttributesW(status.c_str()) != INVALID_FILE_ATTRIBUTES;
        const bool moved = output.pass() | errors.pass();
        if (ended && !moved)
            break;
        if (!moved)
            Sleep(5);
    }
    int code = 1;
    if (FILE *file = _wfopen(status.c_str(), L"r")) {
        if (std::fscanf(file, "%d", &code) != 1)
            code = 1;
        std::fclose(file);
    }
    output.close();
    errors.close();
    for (const std::wstring &file : {status, out, err})
        DeleteFileW(file.c_str());
    return code;
}
