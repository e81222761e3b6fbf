"""Default behaviour of an emulated device on its link: login, heartbeat,
configuration get/set, control and PTZ requests; and the generic actions that
scenarios and the control port use (send, alarm, replay packets, junk, reset,
reboot, ...)."""

from . import wire

DEFAULT_FEATURES = "+ptz+talk+"


def _attr_text(value):
    return wire.quote_attr(value)


def register(emu):
    # ---------------- handlers ----------------
    @emu.handle("USER_AUTH_MESSAGE", "CMD_USER_AUTH")
    def login(conn, msg):
        cfg = conn.device.state.get("login", {})
        mode = cfg.get("mode", "accept")
        if mode == "silent":
            return True
        user = msg.body_attrs.get("Username", "")
        password = msg.body_attrs.get("Password", "")
        users = conn.device.state.get("users", {})
        if mode == "fail":
            conn.reply(msg, flag=cfg.get("flag", -2))
            return True
        token = "Ramdondata" in msg.body_attrs
        good = user in users and (token or users[user] == password)
        if mode == "reject" or not good:
            conn.reply(msg, flag=-1)
            return True
        session = conn.device.state.get("session_id", "")
        if "body" in cfg:
            body = cfg["body"]
        else:
            attrs = 'Sessionid="%s" Group="%s"' % (_attr_text(session),
                                                    _attr_text(cfg.get("group", "Administrator")))
            if "max_channels" in cfg:
                attrs += ' MAXChannels="%s"' % _attr_text(cfg["max_channels"])
            body = "<USER_AUTH_RESPONSE %s />" % attrs
        conn.reply(msg, flag=0, body=body)
        conn.logged_in = True
        for hook in emu.login_hooks:
            hook(conn)
        emu.fire_rules(conn, "login_ok", msg)
        return True

    @emu.handle("AUXPTZ_HEARTBEAT_MESSAGE")
    def heartbeat(conn, msg):
        cfg = conn.device.state.get("heartbeat", {})
        if cfg.get("mode") == "silent":
            return True
        extra = {"Ipcs_stat": cfg["ipcs_stat"]} if "ipcs_stat" in cfg else None
        conn.reply(msg, flag=0, extra_attrs=extra)
        return True

    @emu.handle("SYSTEM_CONFIG_GET_MESSAGE")
    def config_get(conn, msg):
        body = conn.device.configs.get(msg.code)
        if body is None:
            conn.reply(msg, flag=-1)
        else:
            conn.reply(msg, flag=0, body=body)
        return True

    @emu.handle("SYSTEM_CONFIG_SET_MESSAGE")
    def config_set(conn, msg):
        body = (msg.body or "").strip("\n")
        conn.device.configs[msg.code] = body
        try:
            conn.device.configs[str(int(msg.code) - 20)] = body
        except ValueError:
            pass
        conn.reply(msg, flag=0)
        return True

    @emu.handle("SYSTEM_CONTROL_MESSAGE")
    def control(conn, msg):
        state = conn.device.state
        custom = state.get("controls", {}).get(msg.code)
        if custom is not None:
            if not custom.get("silent"):
                conn.reply(msg, flag=custom.get("flag", 0), body=custom.get("body", ""))
            return True
        code = msg.code
        if code == "1020":
            conn.reply(msg, flag=0, body=state.get("features", DEFAULT_FEATURES))
        elif code in ("1007", "1027"):
            conn.reply(msg, flag=0)
            device = conn.device
            emu.later(int(state.get("reboot_delay_ms", 200)),
                      lambda: emu.refuse(device, int(state.get("reboot_ms", 1500))))
        elif code == "1033":
            state["user_dev_data"] = msg.body_attrs.get("UserDevData", "")
            conn.reply(msg, flag=0)
        elif code == "1034":
            data = state.get("user_dev_data", "")
            conn.reply(msg, flag=0, body='<RESPONSE_PARAM UserDevData="%s" />' % _attr_text(data))
        else:
            conn.reply(msg, flag=0)
        return True

    @emu.handle("PTZ_CONTROL_MESSAGE")
    def ptz(conn, msg):
        cfg = conn.device.state.get("ptz", {})
        conn.reply(msg, flag=cfg.get("flag", 0), body=cfg.get("body", ""))
        return True

    # ---------------- actions ----------------
    def payload_of(act):
        if "payload_hex" in act:
            return bytes.fromhex(act["payload_hex"])
        return act.get("payload", "").encode("latin-1")

    @emu.action("reply", queued=True)
    def act_reply(emu_, conn, act, msg):
        """Answer the message that fired the rule (same type and code)."""
        if msg is None:
            return
        conn.send(act.get("type", msg.type), act.get("code", msg.code), act.get("flag", 0),
                  act.get("body", ""), extra_attrs=act.get("attrs"),
                  tail=bytes.fromhex(act.get("tail_hex", "")), delay_ms=act.get("delay_ms", 0))

    @emu.action("send", queued=True)
    def act_send(emu_, conn, act, msg):
        conn.send(act["type"], act.get("code", 0), act.get("flag", 0), act.get("body", ""),
                  session=act.get("session"), extra_attrs=act.get("attrs"),
                  tail=bytes.fromhex(act.get("tail_hex", "")), delay_ms=act.get("delay_ms", 0))

    @emu.action("frame", queued=True)
    def act_frame(emu_, conn, act, msg):
        """A frame with any payload; "length" lies in the length field."""
        conn.send_payload(payload_of(act), length=act.get("length"), delay_ms=act.get("delay_ms", 0))

    @emu.action("raw", queued=True)
    def act_raw(emu_, conn, act, msg):
        conn.send_raw(payload_of(act), delay_ms=act.get("delay_ms", 0))

    @emu.action("junk", queued=True)
    def act_junk(emu_, conn, act, msg):
        n = int(act.get("len", 16))
        conn.send_raw(bytes((i * 7 + 1) % 256 for i in range(n)), delay_ms=act.get("delay_ms", 0))

    @emu.action("frames", queued=True)
    def act_frames(emu_, conn, act, msg):
        """"count" frames of "size" filler bytes each (no envelope: a link reads and drops them)."""
        payload = b"f" * int(act.get("size", 16))
        for i in range(int(act.get("count", 1))):
            conn.send_payload(payload, delay_ms=act.get("delay_ms", 0) if i == 0 else 0)

    @emu.action("alarm", queued=True)
    def act_alarm(emu_, conn, act, msg):
        items = []
        for it in act.get("items", [{}]):
            t = it.get("time", {})
            items.append(
                '<ALARM_ITEM>\n<ALARM_TIME Year="%d" Month="%d" Day="%d" WDay="%d" Hour="%d" '
                'Minute="%d" Second="%d" />\n<ALARM_INFO Alarm_code="%d" Alarm_flag="%d" '
                'Alarm_level="%d" Alarm_data="%s" />\n</ALARM_ITEM>'
                % (t.get("Year", 2026), t.get("Month", 1), t.get("Day", 1), t.get("WDay", 4),
                   t.get("Hour", 0), t.get("Minute", 0), t.get("Second", 0), it.get("code", 0),
                   it.get("flag", 0), it.get("level", 0), _attr_text(it.get("data", ""))))
        body = "<ALARM_REPORT_PARAM>\n%s\n</ALARM_REPORT_PARAM>" % "\n".join(items)
        conn.send("ALARM_REPORT_MESSAGE", "CMD_REPORT_ALARM", 0, body,
                  delay_ms=act.get("delay_ms", 0))

    @emu.action("replay_packet", queued=True)
    def act_replay_packet(emu_, conn, act, msg):
        """MEDIA_DATA_MESSAGE code 4 with one replay packet; "data_len" and
        "payload_len" may lie about the sizes."""
        payload = bytes.fromhex(act["payload_hex"]) if "payload_hex" in act else \
            bytes((i % 251) for i in range(int(act.get("size", 0))))
        packet = wire.replay_packet(act.get("ts", 0), act.get("seq", 0), act.get("kind", 17),
                                    act.get("key", 1), act.get("media", 0), act.get("frame_id", 1),
                                    payload, act.get("payload_len"))
        data = wire.media_data_message(4, packet, act.get("data_len"),
                                       session=conn.device.state.get("session_id", ""))
        conn.send_payload(data, delay_ms=act.get("delay_ms", 0))

    @emu.action("reset", queued=True)
    def act_reset(emu_, conn, act, msg):
        conn.reset(delay_ms=act.get("delay_ms", 0))

    @emu.action("close", queued=True)
    def act_close(emu_, conn, act, msg):
        conn.close(delay_ms=act.get("delay_ms", 0))

    @emu.action("refuse")
    def act_refuse(emu_, conn, act, msg):
        """Reboot: drop the device's connections and refuse new ones for "ms"."""
        emu_.refuse(conn.device, int(act.get("ms", 1500)))

    @emu.action("set")
    def act_set(emu_, conn, act, msg):
        """Replace a key of the device state (e.g. "login", "heartbeat", "configs")."""
        if act["key"] == "configs":
            conn.device.configs.update({str(k): v for k, v in act["value"].items()})
        else:
            conn.device.state[act["key"]] = act["value"]

    @emu.action("silence")
    def act_silence(emu_, conn, act, msg):
        conn.silent = bool(act.get("on", True))

    @emu.action("tx")
    def act_tx(emu_, conn, act, msg):
        """Transmission mode of this connection: junk_before, split, piece_delay_ms."""
        for key in ("junk_before", "split", "piece_delay_ms"):
            if key in act:
                conn.tx[key] = act[key]
