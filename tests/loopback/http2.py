"""One server-side HTTP/2 connection (python3-h2): a single-threaded loop over reads, due
responses and sends.

For each request the connection calls `answer("h2", method, host, target)`, which returns the
response to send, with the fields status, headers, body, delay, reset, after, goaway, pings and
settings (the fake site's `Response`). Responses with a delay are scheduled, not slept on, so a
stalled stream never holds up a later request on the same connection. Bodies go out as fast as
the peer's flow-control window allows, in frames as large as the peer accepts.
"""

import socket
import struct
import time

import h2.config
import h2.connection
import h2.events
import h2.exceptions

from core import ConnectionDone


class H2Connection:
    def __init__(self, answer, tls):
        self.answer, self.tls = answer, tls
        config = h2.config.H2Configuration(client_side=False, header_encoding=None)
        self.h2 = h2.connection.H2Connection(config=config)
        self.due = []  # (time, stream id, response) waiting for their delay
        self.resets = []  # (time, stream id, error code) due after part of a body
        self.sending = {}  # stream id -> [body, offset]

    def flush(self):
        data = self.h2.data_to_send()
        if data:
            self.tls.sendall(data)

    def start_response(self, sid, resp):
        if resp.pings or resp.settings:
            # Written as raw frames: h2 would track every SETTINGS frame's acknowledgement.
            ping = struct.pack(">I", 8)[1:] + b"\x06\x00" + struct.pack(">I", 0) + b"flooding"
            settings = struct.pack(">I", 0)[1:] + b"\x04\x00" + struct.pack(">I", 0)
            self.flush()
            self.tls.sendall(ping * resp.pings + settings * resp.settings)
        if resp.goaway:
            self.h2.close_connection(error_code=0, last_stream_id=sid - 2)
            self.flush()
            raise ConnectionDone()
        if resp.reset is not None and resp.after is None:
            self.h2.reset_stream(sid, error_code=resp.reset)
            return
        headers = [(":status", str(resp.status))] + resp.headers
        if resp.reset is not None:
            # The first bytes now; the reset once the client has had time to read them, so that
            # it does not arrive in the same read.
            self.h2.send_headers(sid, headers)
            if resp.after:
                self.h2.send_data(sid, resp.body[:resp.after])
            self.resets.append((time.monotonic() + 0.2, sid, resp.reset))
            return
        if not resp.body:
            self.h2.send_headers(sid, headers, end_stream=True)
            return
        self.h2.send_headers(sid, headers)
        self.sending[sid] = [resp.body, 0]

    def pump(self):
        """Sends as much body data as the flow-control windows allow.

        h2 costs about 60 microseconds a DATA frame, which for a 10 MiB body in 16 KiB frames
        would dominate a whole lookup. So the frames are written here directly and h2's
        outbound windows lowered by what they carried, except the last frame of a body: that
        goes through h2.send_data with END_STREAM, so h2's state machine closes the stream."""
        for sid in list(self.sending):
            body, off = self.sending[sid]
            frame = self.h2.max_outbound_frame_size
            try:
                while off < len(body):
                    window = self.h2.local_flow_control_window(sid)
                    remaining = len(body) - off
                    if window <= 0:
                        break
                    if window >= remaining:
                        tail = min(remaining, frame)
                        off = self.send_frames(sid, body, off, remaining - tail)
                        self.h2.send_data(sid, body[off:], end_stream=True)
                        off = len(body)
                    else:
                        off = self.send_frames(sid, body, off, window)
            except h2.exceptions.StreamClosedError:
                off = len(body)  # the client reset the stream; the rest of the body is moot
            if off >= len(body):
                del self.sending[sid]
            else:
                self.sending[sid][1] = off
            self.flush()

    def send_frames(self, sid, body, off, count):
        """Writes body[off:off+count] as DATA frames without END_STREAM; returns the new offset."""
        if count <= 0:
            return off
        self.flush()  # the HEADERS frame (and anything else h2 queued) goes first
        frame, view = self.h2.max_outbound_frame_size, memoryview(body)
        sid_bytes, end = struct.pack(">I", sid), off + count
        while off < end:
            parts, chunk_end = [], min(end, off + (1 << 20))
            while off < chunk_end:
                n = min(frame, chunk_end - off)
                parts.append(struct.pack(">I", n)[1:] + b"\x00\x00" + sid_bytes)
                parts.append(view[off:off + n])
                off += n
            self.tls.sendall(b"".join(parts))
        self.h2.outbound_flow_control_window -= count
        self.h2.streams[sid].outbound_flow_control_window -= count
        return off

    def on_request(self, ev):
        hdr = {k.decode("latin-1"): v.decode("latin-1") for k, v in ev.headers}
        method, target, host = hdr.get(":method", ""), hdr.get(":path", ""), hdr.get(
            ":authority", "")
        if host.endswith(":443"):
            host = host[:-4]
        resp = self.answer("h2", method, host, target)
        if resp.delay:
            self.due.append((time.monotonic() + resp.delay, ev.stream_id, resp))
        else:
            self.start_response(ev.stream_id, resp)

    def run(self):
        # Large windows: the client never has to wait for us, and we never throttle it.
        self.h2.initiate_connection()
        self.h2.decoder.max_header_list_size = 1 << 24  # any request head the client sends
        self.h2.increment_flow_control_window(1 << 30)
        self.flush()
        while True:
            now = time.monotonic()
            for item in [d for d in self.due if d[0] <= now]:
                self.due.remove(item)
                try:
                    self.start_response(item[1], item[2])
                except h2.exceptions.StreamClosedError:
                    pass
            for item in [r for r in self.resets if r[0] <= now]:
                self.resets.remove(item)
                try:
                    self.h2.reset_stream(item[1], error_code=item[2])
                except h2.exceptions.StreamClosedError:
                    pass
            self.flush()
            self.pump()
            # Only the read waits with a time-out (for the next due response or reset); writes
            # block.
            times = [d[0] for d in self.due] + [r[0] for r in self.resets]
            wait = max(0.001, min(times) - now) if times else None
            self.tls.settimeout(wait)
            try:
                data = self.tls.recv(1 << 20)
            except socket.timeout:
                continue
            finally:
                self.tls.settimeout(None)
            if not data:
                return
            try:
                events = self.h2.receive_data(data)
            except h2.exceptions.ProtocolError:
                self.flush()
                return
            for ev in events:
                if isinstance(ev, h2.events.RequestReceived):
                    self.on_request(ev)
                elif isinstance(ev, h2.events.StreamReset):
                    self.sending.pop(ev.stream_id, None)
                    self.due = [d for d in self.due if d[1] != ev.stream_id]
                    self.resets = [r for r in self.resets if r[1] != ev.stream_id]
                elif isinstance(ev, h2.events.ConnectionTerminated):
                    self.flush()
                    return
            self.flush()
