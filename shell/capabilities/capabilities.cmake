# The grant table is generated from the capability files in this folder.
