#!/usr/bin/python3
"""Fills a Corvane store, made and migrated by the program, with a photographer's history:
RECORDS file records spread over the store's projects, written directly with SQLite.

    make-store.py STORE RECORDS

Records look like the program's own: upper-case UUIDs, card paths under DCIM, archive paths
after a date template, sizes of RAW files and clips, SHA-256 digests, and the dedup key the
program builds (lower-case name | size | capture seconds | camera model)."""
import hashlib
import random
import sqlite3
import sys
import uuid
from datetime import datetime, timedelta, timezone

store, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(41)
db = sqlite3.connect(store)
projects = db.execute("SELECT id, destinationPath FROM project ORDER BY createdAt").fetchall()
if not projects:
    sys.exit("the store holds no project")

cameras = [("Canon", "EOS R5", "RF24-70mm F2.8 L IS USM", "CR3", "100EOSR5", "IMG_"),
           ("SONY", "ILCE-7M4", "FE 24-105mm F4 G OSS", "ARW", "100MSDCF", "DSC"),
           ("NIKON CORPORATION", "NIKON Z 6_2", "NIKKOR Z 50mm f/1.8 S", "NEF", "100NCZ_6", "DSC_"),
           ("FUJIFILM", "X-T4", "XF16-55mmF2.8 R LM WR", "RAF", "100_FUJI", "DSCF")]
start = datetime(2019, 1, 1, tzinfo=timezone.utc)


def text(moment):
    return moment.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (moment.microsecond // 1000)


def rows():
    for i in range(count):
        project_id, archive = projects[i % len(projects)]
        make, model, lens, ext, folder, prefix = cameras[(i // 997) % len(cameras)]
        video = rng.random() < 0.06
        name = "%s%04d.%s" % (prefix if not video else "C", (i // len(projects)) % 10000, "MP4" if video else ext)
        size = rng.randint(200_000_000, 4_000_000_000) if video else rng.randint(18_000_000, 62_000_000)
        shot = start + timedelta(seconds=i * 160 + rng.randint(0, 100), microseconds=rng.randint(0, 999) * 1000)
        copied = shot + timedelta(days=rng.randint(0, 3), seconds=rng.randint(0, 86400))
        roll = rng.random()
        status = "completed" if roll < 0.95 else ("skippedDuplicate" if roll < 0.985 else "failed")
        destination = "%s/%04d-%02d/%s/%s" % (archive, shot.year, shot.month, model, name) if status == "completed" else None
        digest = hashlib.sha256(b"%d" % i).hexdigest() if status == "completed" else None
        key = "%s|%d|%d|%s" % (name.lower(), size, int(shot.timestamp()), model.lower())
        yield (str(uuid.UUID(int=rng.getrandbits(128))).upper(), project_id,
               "/media/photographer/%s_%d/DCIM/%s/%s" % (model.replace(" ", "_"), i // 5000, folder, name),
               destination, name, size, "video" if video else "photo", text(shot), make, model, lens,
               key + ("|%d" % i if rng.random() < 0.001 else ""), status,
               text(copied) if status == "completed" else None,
               "The file could not be read" if status == "failed" else None, text(copied), digest,
               "sha256" if digest else None)


db.execute("PRAGMA journal_mode = WAL")
db.execute("PRAGMA synchronous = OFF")
with db:
    db.executemany(
        "INSERT OR IGNORE INTO fileRecord (id, projectId, sourcePath, destinationPath, fileName, fileSize, kind, "
        "captureDate, cameraMake, cameraModel, lensModel, dedupKey, status, copiedAt, errorMessage, createdAt, "
        "checksum, checksumAlgorithm) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows())
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
print(db.execute("SELECT COUNT(*) FROM fileRecord").fetchone()[0])
