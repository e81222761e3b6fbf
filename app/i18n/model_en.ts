<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>SenderMismatch</source>
        <translation>Answers from another address: not logged in</translation>
    </message>
    <message>
        <source>SerialClaimed</source>
        <translation>Another address claims this serial number</translation>
    </message>
    <message>
        <source>LoginHeldBack</source>
        <translation>Offline: too few file descriptors to log in</translation>
    </message>
    <message>
        <source>LiveViewHeldBack</source>
        <translation>Too few file descriptors: live view not started</translation>
    </message>
</context>
</TS>
