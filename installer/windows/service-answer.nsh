; Included by vantrel.nsi, which defines PORT and includes LogicLib first.
; Whether the port answers with the service's own client script: "1" or "0" on the stack. A plain
; request over Windows Sockets, each wait bounded by two seconds.
Function HttpAnswers
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  StrCpy $R3 0
  System::Alloc 512  ; WSADATA
  Pop $R0
  System::Call 'ws2_32::WSAStartup(i 0x202, p R0) i'
  System::Free $R0
  System::Call 'ws2_32::socket(i 2, i 1, i 6) p .R1'  ; AF_INET, SOCK_STREAM, IPPROTO_TCP
  ${If} $R1 P<> -1
    ; SO_RCVTIMEO and SO_SNDTIMEO of SOL_SOCKET
    System::Call 'ws2_32::setsockopt(p R1, i 0xFFFF, i 0x1006, *i 2000, i 4) i'
    System::Call 'ws2_32::setsockopt(p R1, i 0xFFFF, i 0x1005, *i 2000, i 4) i'
    ; sockaddr_in: AF_INET, the port and 127.0.0.1 in network byte order
    IntOp $R0 ${PORT} >> 8
    IntOp $R2 ${PORT} & 0xFF
    IntOp $R2 $R2 << 8
    IntOp $R2 $R2 | $R0
    System::Call '*(&i2 2, &i2 R2, i 0x0100007F, l 0) p .R0'
    System::Call 'ws2_32::connect(p R1, p R0, i 16) i .R2'
    System::Free $R0
    ${If} $R2 = 0
      StrCpy $R0 "GET /vantrel.js HTTP/1.1$\r$\nHost: 127.0.0.1:${PORT}$\r$\nConnection: close$\r$\n$\r$\n"
      StrLen $R2 $R0
      System::Call 'ws2_32::send(p R1, m R0, i R2, i 0) i .R2'
      System::Call '*(&m16 "") p .R0'
      System::Call 'ws2_32::recv(p R1, p R0, i 12, i 0) i .R2'
      ${If} $R2 = 12
        System::Call '*$R0(&m12 .R2)'
        ${If} $R2 == "HTTP/1.1 200"
          StrCpy $R3 1
        ${EndIf}
      ${EndIf}
      System::Free $R0
    ${EndIf}
    System::Call 'ws2_32::closesocket(p R1) i'
  ${EndIf}
  StrCpy $R0 $R3
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

; Whether another program holds the port: "1" when 127.0.0.1:${PORT} cannot be bound as the service
; binds it, else "0" (the guardian's "/port-taken", the service's own check; ControlProgram has
; put the setup's copy of the guardian into the plug-ins folder).
Function PortTaken
  Push $R0
  Push $R1
  Call ControlProgram
  nsExec::ExecToStack '"$PLUGINSDIR\VantrelGuardian.exe" /port-taken'
  Pop $R0  ; its exit code ("error" when it cannot run)
  Pop $R1  ; its output
  ${If} $R0 == 1
    StrCpy $R0 1
  ${Else}
    StrCpy $R0 0
  ${EndIf}
  Pop $R1
  Exch $R0
FunctionEnd
