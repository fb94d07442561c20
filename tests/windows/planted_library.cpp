// A library of ours planted beside the program under the name of a system one (bcrypt.dll,
// uxtheme.dll): loaded, it leaves the file planted-NAME-ran beside itself. It exports the one
// function the program draws its key with, as a planted bcrypt.dll would, so that a program
// importing it still starts and the marker tells.

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH + 32];
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    DWORD name = length;
    while (name > 0 && path[name - 1] != L'\\') --name;
    DWORD dot = length;
    while (dot > name && path[dot] != L'.') --dot;
    if (dot == name) dot = length;
    // "…\uxtheme.dll" becomes "…\planted-uxtheme-ran".
    wchar_t stem[MAX_PATH];
    lstrcpynW(stem, path + name, static_cast<int>(dot - name + 1));
    CharLowerW(stem);
    lstrcpyW(path + name, L"planted-");
    lstrcatW(path, stem);
    lstrcatW(path, L"-ran");
    HANDLE marker =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    return TRUE;
}

// Fails as the system's would without a random source (STATUS_UNSUCCESSFUL).
extern "C" __declspec(dllexport) LONG WINAPI BCryptGenRandom(void*, unsigned char*, ULONG, ULONG) {
    return static_cast<LONG>(0xC0000001);
}
