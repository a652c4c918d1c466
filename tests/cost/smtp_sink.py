#!/usr/bin/python3
# A mail server for the tests (aiosmtpd): saves each message it accepts, with its recipients, as
# FOLDER/N.eml (the recipients on an "X-Rcpt:" line first). While FOLDER/refuse holds an SMTP
# answer ("451 ..." or "550 ..."), it gives that answer to every message instead.
# Usage: smtp_sink.py PORT FOLDER; prints "ready" once it listens.
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        refuse = os.path.join(self.folder, "refuse")
        if os.path.exists(refuse):
            with open(refuse) as f:
                return f.read().strip()
        self.count += 1
        path = os.path.join(self.folder, "%d.eml" % self.count)
        with open(path + ".part", "wb") as f:
            f.write(b"X-Rcpt: " + ",".join(envelope.rcpt_tos).encode() + b"\r\n")
            f.write(envelope.original_content)
        os.rename(path + ".part", path)
        return "250 OK"


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    loop = asyncio.new_event_loop()
    sink = Sink(folder)
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(sink, enable_SMTPUTF8=False), "127.0.0.1", port))
    print("ready", flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


main()
