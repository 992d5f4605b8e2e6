# The Zettrix document server in a container: built from this source tree on
# Debian 12, run as an unprivileged user with its SQLite database in the
# volume /var/lib/zettrix (or PostgreSQL through ZT_DB).
#
#   podman build -t zettrix-server -f Containerfile .
#   podman run -d -p 8080:8080 -v zettrix:/var/lib/zettrix zettrix-server
#   podman exec -it -e ZT_PASSWORD=... CONTAINER zettrix-server adduser NAME --level 2
#
# Settings are environment variables (ZT_DB, ZT_LISTEN, ZT_CERT, ZT_KEY,
# ZT_LEASE, ... see zettrix-server --help); GET /health is the health check.

FROM debian:12 AS build
RUN apt-get update \
 && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      cmake g++ ninja-build pkg-config zlib1g-dev libcrypto++-dev libp11-kit-dev \
      libsqlite3-dev libpq-dev libmicrohttpd-dev libgnutls28-dev \
 && rm -rf /var/lib/apt/lists/*
WORKDIR /src
COPY CMakeLists.txt ./
COPY src/base src/base
COPY src/security src/security
COPY src/core src/core
COPY src/server src/server
COPY docserver docserver
RUN cmake -S . -B /build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_SERVER_ONLY=ON \
      -DCMAKE_INSTALL_PREFIX=/usr \
 && cmake --build /build --target zettrix-server \
 && DESTDIR=/install cmake --install /build --strip

FROM debian:12
RUN apt-get update \
 && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      libcrypto++8 libp11-kit0 libsqlite3-0 libpq5 libmicrohttpd12 libgnutls30 zlib1g curl \
 && rm -rf /var/lib/apt/lists/* \
 && useradd --system --home-dir /var/lib/zettrix --shell /usr/sbin/nologin zettrix \
 && install -d -m 0700 -o zettrix -g zettrix /var/lib/zettrix
COPY --from=build /install/usr/bin/zettrix-server /usr/bin/zettrix-server
USER zettrix
ENV ZT_DB=/var/lib/zettrix/zt.db \
    ZT_LISTEN=0.0.0.0:8080
VOLUME /var/lib/zettrix
EXPOSE 8080
HEALTHCHECK --interval=30s --timeout=5s --start-period=10s --retries=3 \
  CMD curl -fsS http://127.0.0.1:8080/health || exit 1
ENTRYPOINT ["/usr/bin/zettrix-server"]
