#pragma once
// Calling conventions of the device makers' libraries. On 32-bit Windows the pad and card reader
// libraries export __stdcall functions and the web view library __cdecl ones; elsewhere every
// library speaks the plain C convention.
#if defined(_WIN32)
#define VANTREL_STDCALL __stdcall
#define VANTREL_CDECL __cdecl
#else
#define VANTREL_STDCALL
#define VANTREL_CDECL
#endif
