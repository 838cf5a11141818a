#pragma once
// Calling conventions of the device makers' libraries. On 32-bit Windows the pad and card reader
// libraries export __stdcall functions and the web view library __cdecl ones; 64-bit Windows has
// one convention, which both keywords name there; elsewhere every library speaks plain C.
#if defined(_WIN32)
#define VANTREL_STDCALL __stdcall
#define VANTREL_CDECL __cdecl
#else
#define VANTREL_STDCALL
#define VANTREL_CDECL
#endif
