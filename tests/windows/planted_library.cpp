// A library of ours planted beside the program under the name of a system one (PLANTED_NAME, set
// by the build: bcrypt, uxtheme): loaded, it leaves the file planted-NAME-ran beside itself. It
// exports the one function the program draws its key with, as a planted bcrypt.dll would, so that
// a program importing it still starts and the marker tells.

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    constexpr wchar_t MARKER[] = L"planted-" PLANTED_NAME L"-ran";
    wchar_t path[MAX_PATH + sizeof MARKER / sizeof MARKER[0]];
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    while (length > 0 && path[length - 1] != L'\\') --length;
    lstrcpyW(path + length, MARKER);
    HANDLE marker =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    return TRUE;
}

// Fails as the system's would without a random source (STATUS_UNSUCCESSFUL).
extern "C" __declspec(dllexport) LONG WINAPI BCryptGenRandom(void*, unsigned char*, ULONG, ULONG) {
    return static_cast<LONG>(0xC0000001);
}
