"""python3 -m vrax: scan, verify and convert collections of DMS archives (see --help)."""
import sys

from ._cli import main

sys.exit(main())
