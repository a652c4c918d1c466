#!/usr/bin/python3
# A mail server for the tests (aiosmtpd): saves each message it accepts, with its recipients, as
# FOLDER/N.eml (the recipients on an "X-Rcpt:" line first). While FOLDER/refuse holds an SMTP
# answer ("451 ..." or "550 ..."), it gives that answer to every message instead.
# With CERT KEY USER PASSWORD after them, it asks for STARTTLS and then for that user name and
# password before it takes a message.
# Usage: smtp_sink.py PORT FOLDER [CERT KEY USER PASSWORD]; prints "ready" once it listens.
import asyncio
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult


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
    options = {}
    if len(sys.argv) == 7:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        login = (sys.argv[5].encode(), sys.argv[6].encode())

        def authenticate(server, session, envelope, mechanism, data):
            return AuthResult(success=(data.login, data.password) == login)

        options = dict(tls_context=context, require_starttls=True, auth_required=True,
                       auth_require_tls=True, authenticator=authenticate)
    loop = asyncio.new_event_loop()
    sink = Sink(folder)
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(sink, enable_SMTPUTF8=False, **options),
                           "127.0.0.1", port))
    print("ready", flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


main()
