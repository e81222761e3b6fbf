<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>停止播放</source>
        <translation>Stop Playing</translation>
    </message>
    <message>
        <source>打开声音</source>
        <translation>Sound On</translation>
    </message>
    <message>
        <source>关闭声音</source>
        <translation>Sound Off</translation>
    </message>
    <message>
        <source>实时预览</source>
        <translation>Live View</translation>
    </message>
</context>
</TS>
