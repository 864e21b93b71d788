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
// that sends its output to files, which this program passes on as they
// grow, and writes its exit status to another file when it ends; what
// this program reads on its standard input goes to a file that a feeder
// beside the tool hands to it through a FIFO, to its end. An argument
// that is a Windows path (C:\..., a drive letter, a colon, a slash)
// becomes the Unix path Wine keeps for it, so the tool opens the same
// file. The tool ends with this program: a test that kills the tool
// leaves no engine running.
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

// What this program reads on its standard input, for the tool: appended
// to a file, which is marked whole (a second, empty file) at the input's end.
struct Input
{
    HANDLE file;
    std::wstring done;
};

DWORD WINAPI passInput(void *parameter)
{
    const auto *input = static_cast<const Input *>(parameter);
    const HANDLE from = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[65536];
    DWORD got = 0;
    while (from && from != INVALID_HANDLE_VALUE && ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        DWORD written = 0;
        WriteFile(input->file, buffer, got, &written, nullptr);
    }
    CloseHandle(input->file);
    CloseHandle(CreateFileW(input->done.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    return 0;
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

    const std::wstring in = status + L".in";
    const std::wstring inDone = status + L".in.done";

    const std::wstring alive = status + L".alive";
    // The feeder copies what the input file gains into the FIFO, and ends
    // once the file is marked whole and copied. Wine starts a Unix program
    // through a second fork, so the shell cannot tell when this program is
    // gone: it watches the file this program keeps touching, and ends the
    // tool when that goes stale (killed, as a test kills an engine).
    const wchar_t *script =
            L"s=$1; shift; mkfifo \"$s.fifo\" || exit; "
            L"sh -c '"
            L"p=0; while :; do n=$(stat -c %s \"$1.in\" 2>/dev/null || echo 0); "
            L"if [ \"$n\" -gt \"$p\" ]; then tail -c +$((p + 1)) \"$1.in\" | head -c $((n - p)) || exit; p=$n; "
            L"elif [ -e \"$1.in.done\" ]; then [ \"$(stat -c %s \"$1.in\")\" -gt \"$p\" ] || exit 0; "
            L"else sleep 0.01; fi; done' sh \"$s\" >\"$s.fifo\" & f=$!; "
            L"\"$@\" <\"$s.fifo\" >\"$s.out\" 2>\"$s.err\" & t=$!; "
            L"while kill -0 $t 2>/dev/null; do "
            L"[ $(($(date +%s) - $(stat -c %Y \"$s.alive\" 2>/dev/null || echo 0))) -le 3 ] || kill $t; sleep 0.2; "
            L"done & w=$!; "
            L"wait $t; c=$?; kill $f $w 2>/dev/null; rm -f \"$s.fifo\"; "
            L"echo $c >\"$s.part\" && mv \"$s.part\" \"$s\"";
    std::wstring line;
    appendQuoted(line, L"Z:\\bin\\sh");
    line += L" -c ";
    appendQuoted(line, script);
    line += L" sh ";
    appendQuoted(line, unixPath(status));
    line += L' ';
    appendQuoted(line, L"/usr/bin/" + tool);
    for (int i = 1; i < argc; ++i) {
        line += L' ';
        appendQuoted(line, isWindowsPath(argv[i]) ? unixPath(argv[i]) : std::wstring(argv[i]));
    }

    const HANDLE heartbeat = CreateFileW(alive.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ULONGLONG lastBeat = 0;
    Input input{CreateFileW(in.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                inDone};
    CreateThread(nullptr, 0, passInput, &input, 0, nullptr);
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
        if (GetTickCount64() - lastBeat >= 500) {
            FILETIME now{};
            GetSystemTimeAsFileTime(&now);
            SetFileTime(heartbeat, nullptr, nullptr, &now);
            lastBeat = GetTickCount64();
        }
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
    CloseHandle(heartbeat);
    for (const std::wstring &file : {status, out, err, in, inDone, alive})
        DeleteFileW(file.c_str());
    return code;
}
