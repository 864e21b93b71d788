#!/usr/bin/env python3
"""One engine, several watchers, the same bytes at the same moment.

Listens on 127.0.0.1 (a free port, printed as "listening on 127.0.0.1:PORT")
until --clients programs have connected; then, a fifth of a second past the
next full second, connects to the engine at --upstream and from then on
hands every byte the engine sends to each client at once. What the first
client sends (an AGWPE program's requests) goes to the engine; the others'
is read and dropped. Two programs watching through it receive the same
frames within a few milliseconds, in the same second: their logs, which
stamp each record with its second, come out alike.

Ends when the engine closes the connection, or after --timeout seconds.
"""

import argparse
import select
import socket
import sys
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--upstream", required=True, help="HOST:PORT of the engine")
    parser.add_argument("--clients", type=int, default=2)
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()
    host, _, port = args.upstream.rpartition(":")

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(args.clients)
    print("listening on 127.0.0.1:%d" % server.getsockname()[1], flush=True)
    deadline = time.monotonic() + args.timeout

    clients = []
    pending = b""  # the first client's requests, until the engine is there
    while len(clients) < args.clients:
        ready, _, _ = select.select([server] + clients, [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            sys.exit("engine-tee: only %d of %d clients came" % (len(clients), args.clients))
        for s in ready:
            if s is server:
                client, _ = server.accept()
                clients.append(client)
                print("client %d connected" % len(clients), file=sys.stderr, flush=True)
            else:
                data = s.recv(65536)
                if not data:
                    sys.exit("engine-tee: a client left before the engine was there")
                if s is clients[0]:
                    pending += data

    now = time.time()
    time.sleep(int(now) + 1.2 - now)
    upstream = socket.create_connection((host, int(port)))
    upstream.sendall(pending)
    print("engine connected", file=sys.stderr, flush=True)
    while time.monotonic() < deadline:
        ready, _, _ = select.select([upstream] + clients, [], [], 1.0)
        for s in ready:
            data = s.recv(65536)
            if s is upstream:
                if not data:
                    return
                for client in clients:
                    client.sendall(data)
            elif not data:
                clients.remove(s)  # a program that ended
            elif s is clients[0]:
                upstream.sendall(data)


if __name__ == "__main__":
    main()
